#pragma once

#include "rundescription.h"

#include <sys/types.h>

// Runs simulation k (with input copy copy) of the activation desc in "SimTemp/Simulation<rank>", the model in
// the process group group (startModelGroup). Returns 1 when the run succeeded, 0 when it failed, was killed by a
// signal or its executable could not be started.
int Simulate(const struct RunDescription *desc, long k, long long copy, int rank, pid_t group);
