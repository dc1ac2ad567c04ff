#pragma once

#include <mpi.h>
#include <poll.h>

// Waits for a posted receive without spinning a core (Open MPI's blocking receive does), watching TCP connections
// whose peer must stay alive meanwhile; a negative fd in watch is skipped. Returns 0 once the receive has completed,
// else -1 with *closed set to the index of a watched connection whose peer has gone (or -1 on an MPI error);
// the receive then stays posted.
int awaitReceive(MPI_Request *request, MPI_Status *status, struct pollfd watch[], int count, int *closed);
// The master's wait for a slave's report, as awaitReceive. Slaves write a wake-up byte on their connection after
// each report, so the master sleeps until one comes; *wakeups counts the wake-ups read minus the reports taken.
int awaitReport(MPI_Request *request, MPI_Status *status, struct pollfd watch[], int count, long *wakeups,
                int *closed);
// Withdraws a receive that will not be waited for any more.
void cancelReceive(MPI_Request *request);
