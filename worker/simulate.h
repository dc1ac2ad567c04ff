#pragma once

#include "rundescription.h"

struct ModelWatcher;

// Runs simulation k (with input copy copy) of the activation desc in "SimTemp/Simulation<rank>", the model under
// watcher. Returns 1 when the run succeeded, 0 when it failed, was killed by a signal, lost its watcher or its
// executable could not be started.
int Simulate(const struct RunDescription *desc, long k, long long copy, int rank, struct ModelWatcher *watcher);
