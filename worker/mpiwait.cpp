#include "mpiwait.h"

#include "worklog.h"

#include <cerrno>
#include <ctime>

static const long FIRST_INTERVAL_NS = 20000;
static const long LONGEST_INTERVAL_NS = 2000000;
static const short PEER_GONE = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

static int testReceive(MPI_Request *request, MPI_Status *status, int *done)
{
    if (MPI_Test(request, done, status) != MPI_SUCCESS) {
        printTime("MPI_Test failed");
        return -1;
    }
    return 0;
}

// Sleeps for interval on the watched connections. Returns the index of one whose peer has gone, or -1.
static int sleepWatching(struct pollfd watch[], int count, long interval)
{
    struct timespec pause = {0, interval};
    int i;

    for (i = 0; i < count; i++) {
        watch[i].events = POLLRDHUP;
        watch[i].revents = 0;
    }
    if (ppoll(watch, (nfds_t)count, &pause, NULL) <= 0)
        return -1;
    for (i = 0; i < count; i++)
        if (watch[i].fd >= 0 && (watch[i].revents & PEER_GONE) != 0)
            return i;
    return -1;
}

int awaitReceive(MPI_Request *request, MPI_Status *status, struct pollfd watch[], int count, int *closed)
{
    long interval = FIRST_INTERVAL_NS;
    int done = 0;
    int gone;

    for (;;) {
        if (testReceive(request, status, &done) != 0) {
            *closed = -1;
            return -1;
        }
        if (done)
            return 0;
        gone = sleepWatching(watch, count, interval);
        if (gone >= 0) {
            // The message may have come in just before the peer left.
            if (testReceive(request, status, &done) == 0 && done)
                return 0;
            *closed = gone;
            return -1;
        }
        interval = interval * 2 > LONGEST_INTERVAL_NS ? LONGEST_INTERVAL_NS : interval * 2;
    }
}

void cancelReceive(MPI_Request *request)
{
    if (MPI_Cancel(request) != MPI_SUCCESS || MPI_Wait(request, MPI_STATUS_IGNORE) != MPI_SUCCESS)
        printTime("Cancelling an MPI receive failed");
}
