#pragma once

#include "stepconditions.h"

#include <QByteArrayList>
#include <QString>
#include <QTemporaryDir>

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

// What a benchmark of several cases sets up first: the cases its arguments
// name (none: all), the runs per side and a fresh folder named after `name`
// in $VRX_BENCH_DIR, else in the temporary folder. Says so on stderr when the
// folder cannot be made.
class BenchRun
{
public:
    BenchRun(int argc, char **argv, const char *name, int defaultRepeats);

    bool isReady() const { return m_folder.isValid(); }
    bool wants(const char *which) const;
    QString folder() const { return m_folder.path(); }

    const int repeats;

private:
    QByteArrayList m_asked;
    QTemporaryDir m_folder;
};
