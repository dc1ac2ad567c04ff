/*
 * Runs a non-zero rank for one job. It asks the controller where the master is, connects, and
 * introduces itself with its rank and the job token. It then loops over activation frames on that
 * connection: each is parsed into a RunDescription, acknowledged over MPI with TAG_SLAVEACTIVE,
 * and followed by work. work takes simulation numbers from rank 0 and reports each result with
 * TAG_SIMULATION. A GOSTANDBY release goes back to waiting for the next activation; a terminate, a
 * lost master or a bad frame ends the loop.
 */
#include "slave.h"

#include "connection.h"
#include "decimal.h"
#include "frame.h"
#include "jobtoken.h"
#include "modelwatcher.h"
#include "mpiwait.h"
#include "protocol.h"
#include "rundescription.h"
#include "simulate.h"
#include "worklog.h"

#include <mpi.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// The outcomes of work. Only RELEASED_STANDBY makes serveActivations wait for another activation;
// the other two end the slave.
enum { RELEASED_STANDBY, RELEASED_TERMINATE, RELEASED_LOST };

// The log line for each activation token, from token 1 on; the last one stands for every input file name.
static const char *const CORRUPTED[] = {
    "Slave: message from master corrupted1.",  "Slave: message from master corrupted2a.",
    "Slave: message from master corrupted2b.", "Slave: message from master corrupted3.",
    "Slave: message from master corrupted4.",  "Slave: message from master corrupted5.",
    "Slave: message from master corrupted6.",  "Slave: message from master corrupted7.",
    "Slave: message from master corrupted7a.", "Slave: message from master corrupted7b.",
    "Slave: message from master corrupted8.",  "Slave: message from master corrupted9.",
};
// Used by readActivation to clamp a parse error's index to the last entry.
static const int CORRUPTED_COUNT = sizeof(CORRUPTED) / sizeof(CORRUPTED[0]);

// Tells the master which rank of its job this connection belongs to. Returns 0, or -1 (logged).
static int introduce(int connection, const char *token)
{
    char frame[MAX_MESSAGE + 1];
    char rank[16];
    const char *fields[3];
    int length;

    // The rank goes out as decimal text; 16 bytes hold any int with its sign.
    snprintf(rank, sizeof(rank), "%d", procnum);
    fields[0] = SLAVE_INTRODUCTION;
    fields[1] = rank;
    fields[2] = token;
    // A negative length means the three fields did not fit in one frame, so nothing is sent.
    length = encodeFrame(frame, sizeof(frame), fields, 3);
    if (length < 0 || sendAll(connection, frame, (size_t)length) != 0) {
        printError("Slave: Introducing itself to the master failed");
        return -1;
    }
    return 0;
}

static void sayUnreachable(const char *whom, const char *host, long port, const char *reason)
{
    char message[MAX_HOSTNAME + MAX_REASON + 64];

    snprintf(message, sizeof(message), "Slave: cannot reach the %s at %s port %ld: %s", whom, host, port, reason);
    printFailure(message);
}

// Learns the master's address from the controller, connects to it and introduces itself. Returns the connection,
// or -1 (said on standard error when the controller or the master cannot be reached).
static int joinMaster(const char *controller, int controllerPort, const char *token)
{
    char text[MAX_MESSAGE + 1];
    char reason[MAX_REASON];
    char *tokens[3];
    long port;
    int hello;
    int received;
    int connection;

    hello = initializeWorker(controller, "S", controllerPort, 0, reason);
    if (hello < 0) {
        printTime("Slave (initial): Sending to Swarmdeks failed.");
        printTime(reason);
        sayUnreachable("controller", controller, controllerPort, reason);
        return -1;
    }
    // Only this one reply is read from the controller, so its connection is closed right after,
    // whether or not the read succeeded.
    received = receiveFrame(hello, text, NO_TIME_LIMIT);
    if (close(hello) != 0)
        printError("Slave: close");
    if (received <= 0) {
        printTime("Slave: Receiving master host name from Swarmdeks failed.");
        sayUnreachable("controller", controller, controllerPort, "it did not tell where the master is");
        return -1;
    }
    // Field 1 is the master's host and field 2 its port, which must lie in 1..65535. Field 0 is
    // not checked. tokens point into text, so they stay valid only within this call.
    if (splitFields(text, tokens, 3) < 3 || parseDecimal(tokens[2], 1, 65535, &port) != 0) {
        printTime("Slave: Master host name message from Swarmdeks corrupted.");
        sayUnreachable("controller", controller, controllerPort, "it did not tell where the master is");
        return -1;
    }
    connection = connectToServer(tokens[1], (int)port, reason);
    if (connection < 0) {
        sayUnreachable("master", tokens[1], port, reason);
        return -1;
    }
    if (introduce(connection, token) != 0) {
        // The connection is closed here so that a failed introduction does not keep an open
        // socket.
        close(connection);
        return -1;
    }
    return connection;
}

// Reports to the master over MPI, then wakes it on the slave connection. Returns 0, or -1 when the report failed.
static int report(int connection, int value, int tag)
{
    // The value goes to rank 0 with the given tag. The wake-up byte is sent only after MPI_Send
    // returns. A failed wake-up is logged but still counts as success.
    if (MPI_Send(&value, 1, MPI_INT, 0, tag, MPI_COMM_WORLD) != MPI_SUCCESS) {
        printTime("Slave: MPI_Send failed.");
        return -1;
    }
    if (sendAll(connection, &WAKE_UP, 1) != 0)
        printError("Slave: Waking the master failed");
    return 0;
}

// Reads an activation's tokens into desc. Returns 0, or -1 after logging the first corrupted token.
static int readActivation(char *text, struct RunDescription *desc)
{
    char *tokens[MAX_TOKENS];
    int found;
    int bad;

    found = splitFields(text, tokens, MAX_TOKENS);
    if (found < 2) {
        // found is 0 or 1 here, so it picks the first or second line of CORRUPTED.
        printTime(CORRUPTED[found]);
        return -1;
    }
    // The run description starts at the third field. A nonzero result is shifted by one to find
    // its line. For example, bad 1 logs CORRUPTED[2], and any bad of 11 or more logs the last
    // entry, CORRUPTED[11].
    bad = parseRunDescription(tokens + 2, found - 2, desc);
    if (bad != 0) {
        printTime(CORRUPTED[bad + 1 < CORRUPTED_COUNT ? bad + 1 : CORRUPTED_COUNT - 1]);
        return -1;
    }
    return 0;
}

static void runSimulation(int connection, const struct RunDescription *desc, long k, struct ModelWatcher *watcher)
{
    char copyText[32];
    long long copy;

    printTime("Slave: Message received. Do simulation.");
    // The copy index comes from the description and the simulation number; it is logged and passed
    // to Simulate.
    copy = copyIndex(desc, k);
    snprintf(copyText, sizeof(copyText), "%lld", copy);
    printTime("idCopyFiles:");
    printTime(copyText);
    if (Simulate(desc, k, copy, procnum, watcher)) {
        printTime("Slave: Simulation finished. Send it to master.");
        // work only calls this with k in 1..INT_MAX, so the cast keeps the value. A failure is
        // reported as the negated number, so a failed simulation 7 is sent as -7. A failed report
        // is not acted on.
        report(connection, (int)k, TAG_SIMULATION);
    } else {
        printTime("Slave: Simulation finished with failure. Send it to master.");
        report(connection, (int)-k, TAG_SIMULATION);
    }
}

// Runs the simulations the master hands out until it releases this slave.
static int work(int connection, const struct RunDescription *desc, struct ModelWatcher *watcher)
{
    struct pollfd watch[1];
    MPI_Request request;
    MPI_Status status;
    long number;
    int closed;

    // awaitReceive is also given the master's socket. A nonzero result is taken as the master
    // being gone, and the pending receive is cancelled.
    watch[0].fd = connection;
    for (;;) {
        // A fresh receive from rank 0, accepting any tag, is posted on each pass.
        if (MPI_Irecv(&number, 1, MPI_LONG, 0, MPI_ANY_TAG, MPI_COMM_WORLD, &request) != MPI_SUCCESS)
            return RELEASED_LOST;
        if (awaitReceive(&request, &status, watch, 1, &closed) != 0) {
            cancelReceive(&request);
            printTime("Slave: The master has gone.");
            return RELEASED_LOST;
        }
        if (status.MPI_TAG == TAG_GOSTANDBY) {
            printTime("Slave: GOSTANDBY tag received.");
            return RELEASED_STANDBY;
        }
        if (status.MPI_TAG == TAG_TERMINATE) {
            printTime("Slave: Terminate tag received.");
            return RELEASED_TERMINATE;
        }
        // Any other tag, or a simulation number outside 1..INT_MAX, is ignored, and the loop posts
        // the next receive.
        if (status.MPI_TAG == TAG_SIMULATION && number >= 1 && number <= INT_MAX)
            runSimulation(connection, desc, number, watcher);
    }
}

static void serveActivations(int connection, struct ModelWatcher *watcher)
{
    char text[MAX_MESSAGE + 1];
    struct RunDescription desc;
    int received;

    for (;;) {
        printTime("Slave (run): Waiting to receive message from master");
        // 0 means the master closed the connection, and a negative value means the read failed.
        // Both end serving without an error result.
        received = receiveFrame(connection, text, NO_TIME_LIMIT);
        if (received == 0) {
            printTime("Master-Server was closed before receiving command.");
            return;
        }
        if (received < 0) {
            printTime("Error when receiving command.");
            return;
        }
        printTime("Something received:");
        printTime(text);
        if (readActivation(text, &desc) != 0)
            return;
        if (report(connection, procnum, TAG_SLAVEACTIVE) != 0)
            return;
        printTime("Slave: Sent slaveactive tag to master.");
        // The same desc is overwritten by each new activation; after a standby, the loop waits for
        // the next frame.
        if (work(connection, &desc, watcher) != RELEASED_STANDBY)
            return;
    }
}

int SlaveProcess(const char *controller, int controllerPort)
{
    char token[JOB_TOKEN_LENGTH + 1];
    struct ModelWatcher watcher;
    int connection;

    printTime("Slave: At beginning of SlaveProcess.");
    // If the job token cannot be shared, the slave ends with 0 without joining.
    if (shareJobToken(token) != 0)
        return 0;
    if (startModelWatcher(&watcher) != 0) {
        printFailure("Slave: cannot start the watcher of its models");
        return -1;
    }
    connection = joinMaster(controller, controllerPort, token);
    if (connection < 0)
        return -1;
    // Returns once serving ends for any reason. The connection is closed only here, after serving.
    serveActivations(connection, &watcher);
    if (close(connection) != 0)
        printError("Slave: close");
    printTime("Leaving slave process.");
    return 0;
}
