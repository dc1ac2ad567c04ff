#include "mpiwait.h"

#include "worklog.h"

#include <sys/socket.h>

#include <cerrno>
#include <ctime>

static const long FIRST_INTERVAL_NS = 20000;
static const long LONGEST_INTERVAL_NS = 2000000;
// How late a report that lost its wake-up is taken; it bounds the master's wake-ups while every slave runs.
static const long QUIET_INTERVAL_NS = 100000000;
static const long NS_PER_SECOND = 1000000000;
static const short PEER_GONE = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

static int testReceive(MPI_Request *request, MPI_Status *status, int *done)
{
    if (MPI_Test(request, done, status) != MPI_SUCCESS) {
        printTime("MPI_Test failed");
        return -1;
    }
    return 0;
}

// Reads every wake-up byte the connection holds. Returns their count.
static long drainWakeups(int fd)
{
    char bytes[64];
    ssize_t got;
    long count = 0;

    while ((got = recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            count += got;
    return count;
}

// Sleeps for interval on the watched connections, reading wake-ups into *wakeups unless it is NULL. Returns the
// index of one whose peer has gone, or -1.
static int sleepWatching(struct pollfd watch[], int count, long interval, long *wakeups)
{
    struct timespec pause = {interval / NS_PER_SECOND, interval % NS_PER_SECOND};
    int gone = -1;
    int i;

    for (i = 0; i < count; i++) {
        watch[i].events = wakeups != NULL ? POLLIN | POLLRDHUP : POLLRDHUP;
        watch[i].revents = 0;
    }
    if (ppoll(watch, (nfds_t)count, &pause, NULL) <= 0)
        return -1;
    for (i = 0; i < count; i++) {
        if (watch[i].fd < 0)
            continue;
        if (wakeups != NULL && (watch[i].revents & POLLIN) != 0)
            *wakeups += drainWakeups(watch[i].fd);
        if (gone < 0 && (watch[i].revents & PEER_GONE) != 0)
            gone = i;
    }
    return gone;
}

static int waitFor(MPI_Request *request, MPI_Status *status, struct pollfd watch[], int count, long *wakeups,
                   int *closed)
{
    long interval = FIRST_INTERVAL_NS;
    long sleep;
    long before;
    int done = 0;
    int gone;

    for (;;) {
        if (testReceive(request, status, &done) != 0) {
            *closed = -1;
            return -1;
        }
        if (done) {
            if (wakeups != NULL)
                --*wakeups;
            return 0;
        }
        // Without a wake-up ahead of its report, nothing is on its way.
        sleep = wakeups != NULL && *wakeups <= 0 ? QUIET_INTERVAL_NS : interval;
        before = wakeups != NULL ? *wakeups : 0;
        gone = sleepWatching(watch, count, sleep, wakeups);
        if (gone >= 0) {
            // The message may have come in just before the peer left.
            if (testReceive(request, status, &done) == 0 && done) {
                if (wakeups != NULL)
                    --*wakeups;
                return 0;
            }
            *closed = gone;
            return -1;
        }
        if (wakeups != NULL && *wakeups != before)
            interval = FIRST_INTERVAL_NS;
        else if (sleep == interval)
            interval = interval * 2 > LONGEST_INTERVAL_NS ? LONGEST_INTERVAL_NS : interval * 2;
    }
}

int awaitReceive(MPI_Request *request, MPI_Status *status, struct pollfd watch[], int count, int *closed)
{
    return waitFor(request, status, watch, count, NULL, closed);
}

int awaitReport(MPI_Request *request, MPI_Status *status, struct pollfd watch[], int count, long *wakeups,
                int *closed)
{
    return waitFor(request, status, watch, count, wakeups, closed);
}

void cancelReceive(MPI_Request *request)
{
    if (MPI_Cancel(request) != MPI_SUCCESS || MPI_Wait(request, MPI_STATUS_IGNORE) != MPI_SUCCESS)
        printTime("Cancelling an MPI receive failed");
}
