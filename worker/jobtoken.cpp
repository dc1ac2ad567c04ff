/*
 * Gives every MPI rank the same random hex token. Rank 0 draws it, and MPI_Bcast, a collective
 * call, copies it to every rank.
 */
#include "jobtoken.h"

#include "worklog.h"

#include <mpi.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

static int drawToken(char token[JOB_TOKEN_LENGTH + 1])
{
    static const char DIGITS[] = "0123456789abcdef";
    unsigned char bytes[JOB_TOKEN_LENGTH / 2];
    size_t have = 0;
    ssize_t got;
    size_t i;

    // getrandom may fill only part of the buffer or be interrupted, so the loop goes on until
    // every byte is drawn.
    while (have < sizeof(bytes)) {
        got = getrandom(bytes + have, sizeof(bytes) - have, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            printError("getrandom");
            return -1;
        }
        have += (size_t)got;
    }
    // Each byte becomes two lowercase hex digits, high nibble first.
    for (i = 0; i < sizeof(bytes); i++) {
        token[2 * i] = DIGITS[bytes[i] >> 4];
        token[2 * i + 1] = DIGITS[bytes[i] & 0x0f];
    }
    token[JOB_TOKEN_LENGTH] = '\0';
    return 0;
}

int shareJobToken(char token[JOB_TOKEN_LENGTH + 1])
{
    memset(token, 0, JOB_TOKEN_LENGTH + 1);
    // Rank 0 sends an empty token when it has none, so that no rank waits for ever.
    if (procnum == 0 && drawToken(token) != 0)
        token[0] = '\0';
    if (MPI_Bcast(token, JOB_TOKEN_LENGTH + 1, MPI_CHAR, 0, MPI_COMM_WORLD) != MPI_SUCCESS) {
        printTime("MPI_Bcast of the job token failed.");
        return -1;
    }
    token[JOB_TOKEN_LENGTH] = '\0';
    // The empty token that rank 0 sends after a failed draw fails this check on every rank.
    if (strlen(token) != (size_t)JOB_TOKEN_LENGTH) {
        printTime("There is no job token.");
        return -1;
    }
    return 0;
}
