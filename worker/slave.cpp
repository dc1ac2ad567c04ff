#include "slave.h"

#include "connection.h"
#include "decimal.h"
#include "frame.h"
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
static const int CORRUPTED_COUNT = sizeof(CORRUPTED) / sizeof(CORRUPTED[0]);

// Learns the master's address from the controller and connects to it. Returns the connection, or -1.
static int joinMaster(const char *controller, int controllerPort)
{
    char text[MAX_MESSAGE + 1];
    char *tokens[3];
    long port;
    int hello;
    int received;

    hello = initializeWorker(controller, "S", controllerPort, 0);
    if (hello < 0) {
        printTime("Slave (initial): Sending to Swarmdeks failed.");
        printTime(strerror(errno));
        return -1;
    }
    received = receiveFrame(hello, text);
    if (close(hello) != 0)
        printError("Slave: close");
    if (received <= 0) {
        printTime("Slave: Receiving master host name from Swarmdeks failed.");
        return -1;
    }
    if (splitFields(text, tokens, 3) < 3 || parseDecimal(tokens[2], 1, 65535, &port) != 0) {
        printTime("Slave: Master host name message from Swarmdeks corrupted.");
        return -1;
    }
    return connectToServer(tokens[1], (int)port);
}

// Reads an activation's tokens into desc. Returns 0, or -1 after logging the first corrupted token.
static int readActivation(char *text, struct RunDescription *desc)
{
    char *tokens[MAX_TOKENS];
    int found;
    int bad;

    found = splitFields(text, tokens, MAX_TOKENS);
    if (found < 2) {
        printTime(CORRUPTED[found]);
        return -1;
    }
    bad = parseRunDescription(tokens + 2, found - 2, desc);
    if (bad != 0) {
        printTime(CORRUPTED[bad + 1 < CORRUPTED_COUNT ? bad + 1 : CORRUPTED_COUNT - 1]);
        return -1;
    }
    return 0;
}

static void runSimulation(const struct RunDescription *desc, long k)
{
    char copyText[32];
    long long copy;
    int result;

    printTime("Slave: Message received. Do simulation.");
    copy = copyIndex(desc, k);
    snprintf(copyText, sizeof(copyText), "%lld", copy);
    printTime("idCopyFiles:");
    printTime(copyText);
    if (Simulate(desc, k, copy, procnum)) {
        printTime("Slave: Simulation finished. Send it to master.");
        result = (int)k;
    } else {
        printTime("Slave: Simulation finished with failure. Send it to master.");
        result = (int)-k;
    }
    if (MPI_Send(&result, 1, MPI_INT, 0, TAG_SIMULATION, MPI_COMM_WORLD) != MPI_SUCCESS)
        printTime("Slave: MPI_Send failed.");
}

// Runs the simulations the master hands out until it releases this slave.
static int work(int connection, const struct RunDescription *desc)
{
    struct pollfd watch[1];
    MPI_Request request;
    MPI_Status status;
    long number;
    int closed;

    watch[0].fd = connection;
    for (;;) {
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
        if (status.MPI_TAG == TAG_SIMULATION && number >= 1 && number <= INT_MAX)
            runSimulation(desc, number);
    }
}

static void serveActivations(int connection)
{
    char text[MAX_MESSAGE + 1];
    struct RunDescription desc;
    int received;
    int rank = procnum;

    for (;;) {
        printTime("Slave (run): Waiting to receive message from master");
        received = receiveFrame(connection, text);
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
        if (MPI_Send(&rank, 1, MPI_INT, 0, TAG_SLAVEACTIVE, MPI_COMM_WORLD) != MPI_SUCCESS) {
            printTime("Slave: MPI_Send failed.");
            return;
        }
        printTime("Slave: Sent slaveactive tag to master.");
        if (work(connection, &desc) != RELEASED_STANDBY)
            return;
    }
}

void SlaveProcess(const char *controller, int controllerPort)
{
    int connection;

    printTime("Slave: At beginning of SlaveProcess.");
    connection = joinMaster(controller, controllerPort);
    if (connection < 0)
        return;
    serveActivations(connection);
    if (close(connection) != 0)
        printError("Slave: close");
    printTime("Leaving slave process.");
}
