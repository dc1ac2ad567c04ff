#pragma once

#include "protocol.h"

// Rank 0 draws a random token and every rank of the job receives it over MPI, before any TCP connection is made;
// a slave proves with it that its connection to the master comes from this job. Call on every rank.
// Returns 0, or -1 (logged) when there is no token.
int shareJobToken(char token[JOB_TOKEN_LENGTH + 1]);
