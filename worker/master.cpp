#include "master.h"

#include "connection.h"
#include "failurelist.h"
#include "decimal.h"
#include "frame.h"
#include "jobtoken.h"
#include "mpiwait.h"
#include "protocol.h"
#include "rundescription.h"
#include "worklog.h"

#include <arpa/inet.h>
#include <mpi.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

struct Master {
    int server;
    int port;
    int slaves[MAX_SLAVES];  // slave connections in accept order
    int slaveCount;
    struct in_addr controller[MAX_CONTROLLER_ADDRESSES];
    int controllerCount;
    int finish;
    long wakeups;  // read from slave connections ahead of their reports
    char token[JOB_TOKEN_LENGTH + 1];
};

// A connection at start-up that has yet to introduce itself as a slave of this job.
struct Stranger {
    int fd;
    struct sockaddr_in peer;
    time_t deadline;
    struct FrameReader reader;
    char text[MAX_MESSAGE + 1];
};

struct Batch {
    long count;  // n
    int activated;
    int active[MAX_SLAVES];
    int activeCount;
    struct FailureList failures;
};

enum { DISTRIBUTED, DISTRIBUTION_UNEXPECTED_TAG, DISTRIBUTION_BROKEN };

static void reply(int command, const char *text)
{
    if (command >= 0 && sendAll(command, text, strlen(text)) != 0)
        printError("Master: Sending the reply failed");
}

static void closeConnection(int *fd)
{
    if (*fd >= 0 && close(*fd) != 0)
        printError("Master: close");
    *fd = -1;
}

static void watchSlaves(const struct Master *m, struct pollfd watch[])
{
    int i;

    for (i = 0; i < m->slaveCount; i++)
        watch[i].fd = m->slaves[i];
}

// Accepts the next connection, storing its peer's address. Returns the connection, or -1 (logged).
static int acceptConnection(int server, struct sockaddr_in *peer)
{
    socklen_t length;
    int fd;

    do {
        length = sizeof(*peer);
        memset(peer, 0, sizeof(*peer));
        fd = accept4(server, (struct sockaddr *)peer, &length, SOCK_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (fd < 0)
        printError("Master: accept");
    return fd;
}

static time_t monotonicSeconds(void)
{
    struct timespec now;

    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return now.tv_sec;
}

static void dismissStranger(struct Stranger *stranger, const char *why)
{
    char line[160];

    snprintf(line, sizeof(line), "Master: Closed a connection from %s %s.", inet_ntoa(stranger->peer.sin_addr), why);
    printTime(line);
    closeConnection(&stranger->fd);
}

// Takes a stranger's complete first frame: "S", a rank of this job not yet connected, the job's token.
// Returns 1 when the connection became the next entry of the slave table, else 0 (the connection closed).
static int takeIntroduction(struct Master *m, struct Stranger *stranger, int connected, int introduced[])
{
    char *tokens[4];
    char line[64];
    long rank;

    if (splitFields(stranger->text, tokens, 4) < 4 || strcmp(tokens[1], SLAVE_INTRODUCTION) != 0 ||
        parseDecimal(tokens[2], 1, m->slaveCount, &rank) != 0 || introduced[rank] ||
        strcmp(tokens[3], m->token) != 0) {
        dismissStranger(stranger, "that is no slave of this job");
        return 0;
    }
    introduced[rank] = 1;
    m->slaves[connected] = stranger->fd;
    stranger->fd = -1;
    snprintf(line, sizeof(line), "Master: Slave %ld connected.", rank);
    printTime(line);
    return 1;
}

// Reads on from a stranger whose connection has something. Returns 1 when it became a slave, else 0.
static int hearStranger(struct Master *m, struct Stranger *stranger, int connected, int introduced[])
{
    int outcome = continueFrame(&stranger->reader);

    if (outcome == FRAME_INCOMPLETE)
        return 0;
    if (outcome > 0)
        return takeIntroduction(m, stranger, connected, introduced);
    dismissStranger(stranger, outcome == 0 ? "that closed unintroduced" : "that sent no introduction");
    return 0;
}

// Accepts a connection as a stranger; when the table is full, the one that came first makes room.
// Returns 0, or -1 when accepting failed (logged).
static int admitStranger(int server, struct Stranger strangers[], int *count)
{
    struct Stranger *stranger = &strangers[*count];
    int i;

    if (*count == MAX_STRANGERS) {
        stranger = &strangers[0];
        for (i = 1; i < *count; i++)
            if (strangers[i].deadline < stranger->deadline)
                stranger = &strangers[i];
        dismissStranger(stranger, "to make room");
    }
    stranger->fd = acceptConnection(server, &stranger->peer);
    if (stranger->fd < 0)
        return -1;
    stranger->deadline = monotonicSeconds() + FRAME_TIME_LIMIT_SECONDS;
    startFrame(&stranger->reader, stranger->fd, stranger->text);
    if (stranger == &strangers[*count])
        ++*count;
    return 0;
}

// Drops the strangers whose connection has closed, or whose time ran out. Returns the milliseconds until the
// next one runs out, or -1 when none is left.
static int sweepStrangers(struct Stranger strangers[], int *count)
{
    time_t now = monotonicSeconds();
    time_t first = 0;
    int kept = 0;
    int i;

    for (i = 0; i < *count; i++) {
        if (strangers[i].fd >= 0 && strangers[i].deadline <= now)
            dismissStranger(&strangers[i], "that did not introduce itself in time");
        if (strangers[i].fd < 0)
            continue;
        if (kept == 0 || strangers[i].deadline < first)
            first = strangers[i].deadline;
        if (kept != i)
            strangers[kept] = strangers[i];
        strangers[kept].reader.buffer = strangers[kept].text;
        kept++;
    }
    *count = kept;
    return kept == 0 ? -1 : (int)(first - now) * 1000;
}

// Fills the slave table with connections that introduce themselves as the job's slaves, in the order they do;
// other connections are closed and take no place. Returns 0, or -1 (logged).
static int acceptSlaves(struct Master *m, struct Stranger strangers[])
{
    struct pollfd watch[1 + MAX_STRANGERS];
    int introduced[MAX_SLAVES + 1];
    int connected = 0;
    int count = 0;
    int timeout;
    int ready;
    int i;

    memset(introduced, 0, sizeof(introduced));
    while (connected < m->slaveCount) {
        timeout = sweepStrangers(strangers, &count);
        watch[0].fd = m->server;
        watch[0].events = POLLIN;
        for (i = 0; i < count; i++) {
            watch[1 + i].fd = strangers[i].fd;
            watch[1 + i].events = POLLIN;
        }
        ready = poll(watch, (nfds_t)(1 + count), timeout);
        if (ready < 0 && errno != EINTR) {
            printError("Master: poll");
            return -1;
        }
        if (ready <= 0)
            continue;
        for (i = 0; i < count && connected < m->slaveCount; i++)
            if (watch[1 + i].revents != 0)
                connected += hearStranger(m, &strangers[i], connected, introduced);
        if ((watch[0].revents & POLLIN) != 0 && connected < m->slaveCount &&
            admitStranger(m->server, strangers, &count) != 0)
            break;
    }
    for (i = 0; i < count; i++)
        if (strangers[i].fd >= 0)
            dismissStranger(&strangers[i], "that did not introduce itself before the job started");
    return connected == m->slaveCount ? 0 : -1;
}

static int startMaster(struct Master *m, const char *controller, int controllerPort)
{
    struct sockaddr_in address;
    struct Stranger *strangers;
    int accepted;
    int hello;

    printTime("Master: At beginning of MasterProcess.");
    if (shareJobToken(m->token) != 0)
        return -1;
    if (m->slaveCount < 1 || m->slaveCount > MAX_SLAVES) {
        printTime("Master: A job needs 1 to 32 slaves.");
        return -1;
    }
    m->controllerCount = resolveAddresses(controller, m->controller, MAX_CONTROLLER_ADDRESSES);
    if (m->controllerCount <= 0) {
        printTime("Master: Cannot resolve the controller's host.");
        return -1;
    }
    m->server = createServer(&address, &m->port);
    if (m->server < 0) {
        printTime("Cannot setup master server.");
        return -1;
    }
    hello = initializeWorker(controller, "M", controllerPort, m->port);
    if (hello < 0) {
        printTime("Master (initial): Sending to Swarmdeks failed.");
        printTime(strerror(errno));
        return -1;
    }
    printTime("Master: initializeWorker finished\n");
    strangers = (struct Stranger *)calloc(MAX_STRANGERS, sizeof(*strangers));
    if (strangers == NULL) {
        printTime("Master: Memory error.");
        closeConnection(&hello);
        return -1;
    }
    accepted = acceptSlaves(m, strangers);
    free(strangers);
    if (accepted != 0) {
        closeConnection(&hello);
        return -1;
    }
    reply(hello, REPLY_OK);
    closeConnection(&hello);
    return 0;
}

static int fromController(const struct Master *m, const struct sockaddr_in *peer)
{
    int i;

    for (i = 0; i < m->controllerCount; i++)
        if (m->controller[i].s_addr == peer->sin_addr.s_addr)
            return 1;
    return 0;
}

// Accepts connections until one comes from the controller's host; others are closed unread.
static int acceptCommand(const struct Master *m)
{
    struct sockaddr_in peer;
    char line[64];
    int fd;

    for (;;) {
        fd = acceptConnection(m->server, &peer);
        if (fd < 0)
            return -1;
        if (peer.sin_family == AF_INET && fromController(m, &peer))
            return fd;
        snprintf(line, sizeof(line), "Master: Closed a connection from %s.", inet_ntoa(peer.sin_addr));
        printTime(line);
        if (close(fd) != 0)
            printError("Master: close");
    }
}

static int activateSlaves(struct Master *m, struct Batch *batch, const char *text, int command)
{
    char body[MAX_MESSAGE + 1];
    char frame[MAX_MESSAGE + 1];
    int length;
    int i;

    // The run description follows the command letter unchanged, closing "#$#" included.
    snprintf(body, sizeof(body), "#A%s", strchr(text, 'R') + 1);
    length = wrapBody(frame, sizeof(frame), body);
    printTime("Start activating slaves ...");
    batch->activated = batch->count < m->slaveCount ? (int)batch->count : m->slaveCount;
    for (i = 0; i < batch->activated; i++) {
        if (length < 0 || sendAll(m->slaves[i], frame, (size_t)length) != 0) {
            printTime("Activating the slave failed.");
            reply(command, REPLY_ERROR);
            return -1;
        }
    }
    printTime("Master: All slaves activated.");
    return 0;
}

static int handOut(long *handedOut, long count, int rank)
{
    char line[96];
    long number;

    if (*handedOut >= count)
        return 0;
    number = ++*handedOut;
    snprintf(line, sizeof(line), "Master: Send simulation %ld to slave %d.", number, rank);
    printTime(line);
    if (MPI_Send(&number, 1, MPI_LONG, rank, TAG_SIMULATION, MPI_COMM_WORLD) != MPI_SUCCESS) {
        printTime("Master: MPI_Send failed.");
        return -1;
    }
    return 0;
}

// Takes one message of the distribution. Returns DISTRIBUTED to go on, or how the distribution ends.
static int takeResult(struct Batch *batch, int value, const MPI_Status *status, long *results)
{
    char line[96];

    if (status->MPI_TAG == TAG_SLAVEACTIVE && batch->activeCount < MAX_SLAVES) {
        batch->active[batch->activeCount++] = status->MPI_SOURCE;
        snprintf(line, sizeof(line), "Master: Slaveactive tag received from slave %d.", status->MPI_SOURCE);
        printTime(line);
        return DISTRIBUTED;
    }
    if (status->MPI_TAG == TAG_SIMULATION) {
        ++*results;
        snprintf(line, sizeof(line), "Master: Simulation done message received from slave %d.", status->MPI_SOURCE);
        printTime(line);
        if (value < 0 && appendFailure(&batch->failures, -(long)value) != 0) {
            printTime("Master: Memory error.");
            return DISTRIBUTION_BROKEN;
        }
        return DISTRIBUTED;
    }
    printTime("Master: Received unexpected tag from slave ");
    return DISTRIBUTION_UNEXPECTED_TAG;
}

static int distribute(struct Master *m, struct Batch *batch)
{
    struct pollfd watch[MAX_SLAVES];
    long handedOut = 0;
    long results = 0;
    MPI_Request request;
    MPI_Status status;
    int value;
    int closed;
    int outcome;

    watchSlaves(m, watch);
    while (batch->activeCount < batch->activated || results < batch->count) {
        if (MPI_Irecv(&value, 1, MPI_INT, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &request) != MPI_SUCCESS)
            return DISTRIBUTION_BROKEN;
        if (awaitReport(&request, &status, watch, m->slaveCount, &m->wakeups, &closed) != 0) {
            cancelReceive(&request);
            printTime("Master: A slave has gone during the batch.");
            return DISTRIBUTION_BROKEN;
        }
        outcome = takeResult(batch, value, &status, &results);
        if (outcome != DISTRIBUTED)
            return outcome;
        if (handOut(&handedOut, batch->count, status.MPI_SOURCE) != 0)
            return DISTRIBUTION_BROKEN;
    }
    return DISTRIBUTED;
}

static void sendStandby(const struct Batch *batch)
{
    int i;

    for (i = 0; i < batch->activeCount; i++)
        if (MPI_Send(NULL, 0, MPI_CHAR, batch->active[i], TAG_GOSTANDBY, MPI_COMM_WORLD) != MPI_SUCCESS)
            printTime("Master: MPI_Send failed.");
    printTime("Master: Sent tag to all slaves to go into standby.");
}

// Runs one batch and replies on command. Returns 0 to go on serving, -1 when the master has to end.
static int runBatch(struct Master *m, const char *text, long count, int command)
{
    struct Batch batch;
    int outcome;
    int written;

    memset(&batch, 0, sizeof(batch));
    batch.count = count;
    if (activateSlaves(m, &batch, text, command) != 0)
        return -1;
    outcome = distribute(m, &batch);
    if (outcome == DISTRIBUTION_BROKEN) {
        reply(command, REPLY_ERROR);
        dropFailures(&batch.failures);
        return -1;
    }
    if (outcome == DISTRIBUTION_UNEXPECTED_TAG)
        m->finish = 1;
    sendStandby(&batch);
    written = writeFailureList(&batch.failures, FAILURE_LIST_FILE);
    if (written != 0)
        reply(command, REPLY_ERROR);
    else if (batch.failures.count == 0)
        reply(command, REPLY_OK);
    else
        reply(command, REPLY_FAILURE);
    dropFailures(&batch.failures);
    return 0;
}

// Receives S slave-active reports, terminating each sender. Returns 0, or -1 when a slave left without one.
static int terminateSlaves(struct Master *m)
{
    struct pollfd watch[MAX_SLAVES];
    MPI_Request request;
    MPI_Status status;
    int terminated = 0;
    int gone = 0;
    int value;
    int closed;

    watchSlaves(m, watch);
    if (MPI_Irecv(&value, 1, MPI_INT, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &request) != MPI_SUCCESS)
        return -1;
    while (terminated < m->slaveCount) {
        if (awaitReport(&request, &status, watch, m->slaveCount, &m->wakeups, &closed) != 0) {
            // A terminated slave closes its connection; any further close is a slave that left unasked.
            if (closed >= 0 && ++gone <= terminated) {
                watch[closed].fd = -1;
                continue;
            }
            cancelReceive(&request);
            printTime("Master (end): A slave has gone without reporting.");
            return -1;
        }
        if (status.MPI_TAG == TAG_SLAVEACTIVE) {
            if (MPI_Send(NULL, 0, MPI_CHAR, status.MPI_SOURCE, TAG_TERMINATE, MPI_COMM_WORLD) != MPI_SUCCESS)
                printTime("Master: MPI_Send failed.");
            terminated++;
        }
        if (terminated < m->slaveCount &&
            MPI_Irecv(&value, 1, MPI_INT, MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &request) != MPI_SUCCESS)
            return -1;
    }
    return 0;
}

static void endJob(struct Master *m, int command)
{
    int i;

    printTime("Master (end): Start activating slaves ...");
    for (i = 0; i < m->slaveCount; i++) {
        if (sendAll(m->slaves[i], END_ACTIVATION, strlen(END_ACTIVATION)) != 0) {
            printTime("Master(end): Activating a slave failed.");
            reply(command, REPLY_ERROR);
            return;
        }
    }
    printTime("Master (end): All slaves activated.");
    if (terminateSlaves(m) != 0) {
        reply(command, REPLY_ERROR);
        return;
    }
    printTime("Master (end): Leaving.");
    reply(command, REPLY_OK);
}

// Receives and checks one command. Returns 0 with the command's letter and count, 1 after refusing it with a reply,
// or -1 when the master has to end.
static int readCommand(int command, char *text, char *letter, long *count)
{
    char copy[MAX_MESSAGE + 1];
    char *tokens[MAX_TOKENS];
    struct RunDescription desc;
    int received;
    int found;

    received = receiveFrame(command, text, FRAME_TIME_LIMIT_SECONDS);
    if (received == 0) {
        printTime("Master-Socket was closed before receiving command.");
        return -1;
    }
    if (received == -1) {
        printTime("Error when receiving command.");
        return -1;
    }
    if (received == FRAME_REFUSED) {
        reply(command, REPLY_ERROR);
        return 1;
    }
    printTime("Something received:");
    printTime(text);
    memcpy(copy, text, (size_t)received + 1);
    found = splitFields(copy, tokens, MAX_TOKENS);
    if (found < 2 || (strcmp(tokens[1], "F") != 0 && (strcmp(tokens[1], "R") != 0 || found < 3))) {
        printTime("Unkown command for master.");
        return -1;
    }
    *letter = tokens[1][0];
    if (*letter == 'R') {
        if (parseRunDescription(tokens + 2, found - 2, &desc) != 0) {
            printTime("Master: Refused a run description that is incomplete or unsafe.");
            reply(command, REPLY_ERROR);
            return 1;
        }
        *count = desc.count;
    }
    return 0;
}

// Serves commands until the job is to end. Returns the finish command's connection (-1 when there is none),
// or -2 when the master has to end at once.
static int serveCommands(struct Master *m)
{
    char text[MAX_MESSAGE + 1];
    char letter = 0;
    long count = 0;
    int command;
    int outcome;

    while (!m->finish) {
        command = acceptCommand(m);
        if (command < 0)
            return -2;
        printTime("Master (run): Connection to Swarmdesk accepted.");
        outcome = readCommand(command, text, &letter, &count);
        if (outcome < 0) {
            closeConnection(&command);
            return -2;
        }
        if (outcome == 1) {
            closeConnection(&command);
            continue;
        }
        if (letter == 'F') {
            m->finish = 1;
            return command;
        }
        outcome = runBatch(m, text, count, command);
        closeConnection(&command);
        if (outcome != 0)
            return -2;
    }
    return -1;
}

// Every way out closes every connection, so that waiting slaves notice and the whole job ends.
static void closeMaster(struct Master *m)
{
    int i;

    for (i = 0; i < MAX_SLAVES; i++)
        closeConnection(&m->slaves[i]);
    closeConnection(&m->server);
}

void MasterProcess(const char *controller, int controllerPort)
{
    struct Master m;
    int command;
    int i;

    memset(&m, 0, sizeof(m));
    m.server = -1;
    m.slaveCount = numprocesses - 1;
    for (i = 0; i < MAX_SLAVES; i++)
        m.slaves[i] = -1;
    if (startMaster(&m, controller, controllerPort) == 0) {
        command = serveCommands(&m);
        if (command != -2)
            endJob(&m, command);
        closeConnection(&command);
    }
    closeMaster(&m);
}
