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

// A connection whose first frame is still on its way: a stranger at start-up that has yet to introduce itself as a
// slave, or a command connection.
struct Pending {
    int fd;
    struct sockaddr_in peer;
    time_t deadline;
    struct FrameReader reader;
    char text[MAX_MESSAGE + 1];
};

// What becomes of a pending connection whose time ran out.
typedef void (*Expiry)(struct Pending *pending);

struct Batch {
    long count;  // n
    int activated;
    int active[MAX_SLAVES];
    int activeCount;
    struct FailureList failures;
};

enum { DISTRIBUTED, DISTRIBUTION_UNEXPECTED_TAG, DISTRIBUTION_BROKEN };

static const int MASTER_UNREACHABLE = -2;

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

static void dismissPending(struct Pending *pending, const char *why)
{
    char line[160];

    snprintf(line, sizeof(line), "Master: Closed a connection from %s %s.", inet_ntoa(pending->peer.sin_addr), why);
    printTime(line);
    closeConnection(&pending->fd);
}

// Takes a stranger's complete first frame: "S", a rank of this job not yet connected, the job's token.
// Returns 1 when the connection became the next entry of the slave table, else 0 (the connection closed).
static int takeIntroduction(struct Master *m, struct Pending *stranger, int connected, int introduced[])
{
    char *tokens[4];
    char line[64];
    long rank;

    if (splitFields(stranger->text, tokens, 4) < 4 || strcmp(tokens[1], SLAVE_INTRODUCTION) != 0 ||
        parseDecimal(tokens[2], 1, m->slaveCount, &rank) != 0 || introduced[rank] ||
        strcmp(tokens[3], m->token) != 0) {
        dismissPending(stranger, "that is no slave of this job");
        return 0;
    }
    introduced[rank] = 1;
    m->slaves[connected] = stranger->fd;
    stranger->fd = -1;
    snprintf(line, sizeof(line), "Master: Slave %ld connected.", rank);
    printTime(line);
    return 1;
}

static int readableNow(int fd)
{
    struct pollfd watch = {fd, POLLIN, 0};

    return poll(&watch, 1, 0) == 1;
}

// Reads on from a pending connection that has something, as far as it goes without waiting. Returns as
// continueFrame does.
static int hearPending(struct Pending *pending)
{
    int outcome;

    do {
        outcome = continueFrame(&pending->reader);
    } while (outcome == FRAME_INCOMPLETE && readableNow(pending->fd));
    return outcome;
}

// Reads on from a stranger whose connection has something. Returns 1 when it became a slave, else 0.
static int hearStranger(struct Master *m, struct Pending *stranger, int connected, int introduced[])
{
    int outcome = hearPending(stranger);

    if (outcome == FRAME_INCOMPLETE)
        return 0;
    if (outcome > 0)
        return takeIntroduction(m, stranger, connected, introduced);
    dismissPending(stranger, outcome == 0 ? "that closed unintroduced" : "that sent no introduction");
    return 0;
}

// Accepts a connection as pending; when the table is full, the one that came first makes room.
// Returns it, or NULL when accepting failed (logged).
static struct Pending *admitPending(int server, struct Pending pending[], int *count)
{
    struct Pending *admitted = &pending[*count];
    int i;

    if (*count == MAX_PENDING) {
        admitted = &pending[0];
        for (i = 1; i < *count; i++)
            if (pending[i].deadline < admitted->deadline)
                admitted = &pending[i];
        dismissPending(admitted, "to make room");
    }
    admitted->fd = acceptConnection(server, &admitted->peer);
    if (admitted->fd < 0)
        return NULL;
    admitted->deadline = monotonicSeconds() + FRAME_TIME_LIMIT_SECONDS;
    startFrame(&admitted->reader, admitted->fd, admitted->text);
    if (admitted == &pending[*count])
        ++*count;
    return admitted;
}

// Ends the pending connections whose time ran out and drops the closed ones. Returns the milliseconds until the
// next one runs out, or -1 when none is left.
static int sweepPending(struct Pending pending[], int *count, Expiry expire)
{
    time_t now = monotonicSeconds();
    time_t first = 0;
    int kept = 0;
    int i;

    for (i = 0; i < *count; i++) {
        // What arrived in time, while the master was busy, is read before the time is judged.
        if (pending[i].fd >= 0 && pending[i].deadline <= now && !readableNow(pending[i].fd))
            expire(&pending[i]);
        if (pending[i].fd < 0)
            continue;
        if (kept == 0 || pending[i].deadline < first)
            first = pending[i].deadline;
        if (kept != i)
            pending[kept] = pending[i];
        pending[kept].reader.buffer = pending[kept].text;
        kept++;
    }
    *count = kept;
    if (kept == 0)
        return -1;
    return first > now ? (int)(first - now) * 1000 : 0;
}

// Watches the server and every pending connection. Returns poll's result.
static int pollPending(int server, const struct Pending pending[], int count, struct pollfd watch[], int timeout)
{
    int ready;
    int i;

    watch[0].fd = server;
    watch[0].events = POLLIN;
    for (i = 0; i < count; i++) {
        watch[1 + i].fd = pending[i].fd;
        watch[1 + i].events = POLLIN;
    }
    ready = poll(watch, (nfds_t)(1 + count), timeout);
    if (ready < 0 && errno != EINTR)
        printError("Master: poll");
    return ready;
}

static void expireStranger(struct Pending *stranger)
{
    dismissPending(stranger, "that did not introduce itself in time");
}

// Fills the slave table with connections that introduce themselves as the job's slaves, in the order they do;
// other connections are closed and take no place. Returns 0, or -1 (logged).
static int acceptSlaves(struct Master *m, struct Pending strangers[])
{
    struct pollfd watch[1 + MAX_PENDING];
    int introduced[MAX_SLAVES + 1];
    int connected = 0;
    int count = 0;
    int ready;
    int i;

    memset(introduced, 0, sizeof(introduced));
    while (connected < m->slaveCount) {
        ready = pollPending(m->server, strangers, count, watch, sweepPending(strangers, &count, expireStranger));
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready <= 0)
            continue;
        for (i = 0; i < count && connected < m->slaveCount; i++)
            if (watch[1 + i].revents != 0)
                connected += hearStranger(m, &strangers[i], connected, introduced);
        if ((watch[0].revents & POLLIN) != 0 && connected < m->slaveCount &&
            admitPending(m->server, strangers, &count) == NULL)
            break;
    }
    for (i = 0; i < count; i++)
        if (strangers[i].fd >= 0)
            dismissPending(&strangers[i], "that did not introduce itself before the job started");
    return connected == m->slaveCount ? 0 : -1;
}

static void sayUnreachable(const char *controller, int controllerPort, const char *reason)
{
    char message[MAX_HOSTNAME + MAX_REASON + 64];

    snprintf(message, sizeof(message), "Master: cannot reach the controller at %s port %d: %s", controller,
             controllerPort, reason);
    printFailure(message);
}

// Opens the server, says hello to the controller and waits for every slave. Returns 0, MASTER_UNREACHABLE, or -1
// for any other failure (logged).
static int startMaster(struct Master *m, const char *controller, int controllerPort)
{
    char reason[MAX_REASON];
    struct sockaddr_in address;
    struct Pending *strangers;
    int accepted;
    int hello;

    printTime("Master: At beginning of MasterProcess.");
    if (shareJobToken(m->token) != 0)
        return -1;
    if (m->slaveCount < 1 || m->slaveCount > MAX_SLAVES) {
        printTime("Master: A job needs 1 to 32 slaves.");
        return -1;
    }
    m->controllerCount = resolveAddresses(controller, m->controller, MAX_CONTROLLER_ADDRESSES, reason);
    if (m->controllerCount <= 0) {
        printTime("Master: Cannot resolve the controller's host.");
        sayUnreachable(controller, controllerPort, m->controllerCount < 0 ? reason : "no IPv4 address");
        return MASTER_UNREACHABLE;
    }
    m->server = createServer(&address, &m->port);
    if (m->server < 0) {
        printTime("Cannot setup master server.");
        return -1;
    }
    hello = initializeWorker(controller, "M", controllerPort, m->port, reason);
    if (hello < 0) {
        printTime("Master (initial): Sending to Swarmdeks failed.");
        printTime(reason);
        sayUnreachable(controller, controllerPort, reason);
        return MASTER_UNREACHABLE;
    }
    printTime("Master: initializeWorker finished\n");
    strangers = (struct Pending *)calloc(MAX_PENDING, sizeof(*strangers));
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

static void expireCommand(struct Pending *command)
{
    printTime("Frame refused: not complete in time");
    reply(command->fd, REPLY_ERROR);
    closeConnection(&command->fd);
}

// Takes a new connection as a pending command when it comes from the controller's host; others are closed unread.
// Returns 0, or -1 when accepting failed (logged).
static int admitCommand(const struct Master *m, struct Pending pending[], int *count)
{
    struct Pending *admitted = admitPending(m->server, pending, count);
    char line[64];

    if (admitted == NULL)
        return -1;
    if (admitted->peer.sin_family == AF_INET && fromController(m, &admitted->peer))
        return 0;
    snprintf(line, sizeof(line), "Master: Closed a connection from %s.", inet_ntoa(admitted->peer.sin_addr));
    printTime(line);
    closeConnection(&admitted->fd);
    return 0;
}

// Serves the controller's connections side by side, each within its own time limit, until one has its command
// frame whole, has closed or failed. Returns that connection with the outcome of its frame (as receiveFrame) in
// *received and the frame in text, or -1 when the master has to end.
static int awaitCommand(const struct Master *m, struct Pending pending[], int *count, char *text, int *received)
{
    struct pollfd watch[1 + MAX_PENDING];
    int command;
    int ready;
    int i;

    for (;;) {
        ready = pollPending(m->server, pending, *count, watch, sweepPending(pending, count, expireCommand));
        if (ready < 0 && errno != EINTR)
            return -1;
        for (i = 0; ready > 0 && i < *count; i++) {
            if (watch[1 + i].revents == 0)
                continue;
            *received = hearPending(&pending[i]);
            if (*received == FRAME_INCOMPLETE)
                continue;
            if (*received > 0)
                memcpy(text, pending[i].text, (size_t)*received + 1);
            command = pending[i].fd;
            pending[i].fd = -1;
            return command;
        }
        if (ready > 0 && (watch[0].revents & POLLIN) != 0 && admitCommand(m, pending, count) != 0)
            return -1;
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

// Checks one command, received as receiveFrame tells. Returns 0 with the command's letter and count, 1 when the
// connection is done with (the command refused with a reply, or none came), or -1 when the master has to end.
static int readCommand(int command, int received, char *text, char *letter, long *count)
{
    char copy[MAX_MESSAGE + 1];
    char *tokens[MAX_TOKENS];
    struct RunDescription desc;
    int found;

    // A connection that ends without a command, a probe or a controller that gave up, concerns nobody else.
    if (received == 0) {
        printTime("Master-Socket was closed before receiving command.");
        return 1;
    }
    if (received == -1) {
        printTime("Error when receiving command.");
        return 1;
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

// Serves one command. Returns 0 to go on, 1 when it is the finish command, -1 when the master has to end.
static int serveCommand(struct Master *m, int command, int received, char *text)
{
    char letter = 0;
    long count = 0;
    int outcome;

    printTime("Master (run): Connection to Swarmdesk accepted.");
    outcome = readCommand(command, received, text, &letter, &count);
    if (outcome != 0)
        return outcome > 0 ? 0 : -1;
    if (letter == 'F')
        return 1;
    return runBatch(m, text, count, command);
}

// Serves commands until the job is to end. Returns the finish command's connection (-1 when there is none),
// or -2 when the master has to end at once.
static int serveCommands(struct Master *m)
{
    char text[MAX_MESSAGE + 1];
    struct Pending *pending;
    int count = 0;
    int received = 0;
    int command = -1;
    int outcome = 0;
    int i;

    pending = (struct Pending *)calloc(MAX_PENDING, sizeof(*pending));
    if (pending == NULL) {
        printTime("Master: Memory error.");
        return -2;
    }
    while (!m->finish) {
        command = awaitCommand(m, pending, &count, text, &received);
        outcome = command < 0 ? -1 : serveCommand(m, command, received, text);
        if (outcome != 0)
            break;
        closeConnection(&command);
    }
    for (i = 0; i < count; i++)
        if (pending[i].fd >= 0)
            dismissPending(&pending[i], "as the job ends");
    free(pending);
    if (outcome < 0) {
        closeConnection(&command);
        return -2;
    }
    if (outcome == 1) {
        m->finish = 1;
        return command;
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

int MasterProcess(const char *controller, int controllerPort)
{
    struct Master m;
    int command;
    int started;
    int i;

    memset(&m, 0, sizeof(m));
    m.server = -1;
    m.slaveCount = numprocesses - 1;
    for (i = 0; i < MAX_SLAVES; i++)
        m.slaves[i] = -1;
    started = startMaster(&m, controller, controllerPort);
    if (started == 0) {
        command = serveCommands(&m);
        if (command != -2)
            endJob(&m, command);
        closeConnection(&command);
    }
    closeMaster(&m);
    return started == MASTER_UNREACHABLE ? -1 : 0;
}
