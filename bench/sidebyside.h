#pragma once

#include "stepconditions.h"

#include <QString>

#include <functional>
#include <vector>

// One side of a comparison: a name and one untimed-prepared, timed run.
struct Side
{
    const char *name;
    std::function<bool(StepSample *)> run;
    StepSeries samples;
};

// Runs every side `repeats` times, taking turns, and starts each round with
// another side so that none always runs first or after the same neighbour.
// Prints each round with the load average.
bool takeTurns(const char *step, std::vector<Side> &sides, int repeats);

void printSide(const Side &side);

// Prints the ratio of the best runs and of the medians, and the goal.
void compare(const QString &what, const Side &ours, const Side &peer, const char *goal);

// One run of a peer in a fresh process: `program` with `arguments` prints
// "<milliseconds> <page faults> <huge page faults> <MiB returned to the host>
// <MiB dirty at start>" for one run under the same untimed settling.
bool peerStep(const QString &program, const QStringList &arguments, StepSample *sample);

// $VRX_BENCH_REPEATS, or `fallback` when it is unset or not positive.
int benchRepeats(int fallback);

// A template for a QTemporaryDir named `name` in $VRX_BENCH_DIR, else in the
// temporary folder.
QString benchFolderTemplate(const char *name);
