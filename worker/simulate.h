#pragma once

#include "rundescription.h"

// Runs simulation k (with input copy copy) of the activation desc in "SimTemp/Simulation<rank>".
// Returns 1 when the run succeeded, 0 when it failed or its executable could not be started.
int Simulate(const struct RunDescription *desc, long k, long long copy, int rank);
