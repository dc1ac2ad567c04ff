/*
 * Entry point of every rank. It starts MPI and checks the controller host and port arguments. It
 * then runs the master on rank 0 and a slave on each other rank.
 */
#include "decimal.h"
#include "filesizelimit.h"
#include "master.h"
#include "protocol.h"
#include "slave.h"
#include "worklog.h"

#include <mpi.h>

#include <cstdio>
#include <cstring>

static const int EXIT_NOT_JOINED = 3;

int main(int argc, char **argv)
{
    long port;
    int role;

    failWritesPastTheFileSizeLimit();
    if (MPI_Init(NULL, NULL) != MPI_SUCCESS)
        return 1;
    if (MPI_Comm_size(MPI_COMM_WORLD, &numprocesses) != MPI_SUCCESS ||
        MPI_Comm_rank(MPI_COMM_WORLD, &procnum) != MPI_SUCCESS) {
        MPI_Finalize();
        return 1;
    }
    // The host may be at most MAX_HOSTNAME characters and the port must be 1 to 65535. Anything
    // else exits with status 2.
    if (argc < 3 || strlen(argv[1]) > (size_t)MAX_HOSTNAME || parseDecimal(argv[2], 1, 65535, &port) != 0) {
        fprintf(stderr, "usage: kestrand controller-host controller-port\n");
        printTime("Invalid command line.");
        MPI_Finalize();
        return 2;
    }
    logEndingSignals();
    role = procnum == 0 ? MasterProcess(argv[1], (int)port) : SlaveProcess(argv[1], (int)port);
    // The other ranks would wait for ever for a rank that could not join the job: the whole job ends.
    if (role != 0)
        MPI_Abort(MPI_COMM_WORLD, EXIT_NOT_JOINED);
    // MPI_Finalize's result becomes the exit status, which is 0 when it succeeds.
    return MPI_Finalize();
}
