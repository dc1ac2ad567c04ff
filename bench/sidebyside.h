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

// The best times of both sides and their ratio, the ratio of the medians and
// the goal.
void compareSides(const QString &what, const Side &ours, const Side &peer, const char *goal);

// $VRX_BENCH_REPEATS, the runs per side, else `defaultRepeats`.
int benchRepeats(int defaultRepeats);
// A template for a QTemporaryDir named `name` in $VRX_BENCH_DIR, else in the
// temporary folder.
QString benchFolderTemplate(const char *name);
