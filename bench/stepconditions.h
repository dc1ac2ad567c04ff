#pragma once

#include <QString>
#include <QVector>

#include <chrono>

// Equal starting conditions for timed steps that move gigabytes, and what the
// system did during each step. On a virtual machine a first touch of memory
// that the guest has handed back to the host costs a host fault per page, and
// writeback of earlier files competes with a step: both dwarf the work itself
// unless every side starts from the same state.

// Counters read around one step: the process's own page faults, the others
// for the whole system.
struct SystemCounters
{
    qint64 ownPageFaults = 0;
    qint64 hugePageFaults = 0;
    // Free memory the guest reported to the host (free page reporting), or -1
    // where the system has no such counter.
    qint64 reportedKiB = -1;
    qint64 dirtyKiB = 0;
};

SystemCounters readSystemCounters();

// One timed run and what happened meanwhile.
struct StepSample
{
    double milliseconds = 0;
    qint64 pageFaults = 0;
    qint64 hugePageFaults = 0;
    qint64 reportedMiB = -1;
    qint64 dirtyMiBAtStart = 0;
};

// Writes all dirty data out and waits for it, then touches and frees
// `warmBytes` of fresh memory (huge pages advised), so the next step finds
// clean page cache and free memory the host already backs. Untimed.
void settleSystem(qint64 warmBytes);

template <class Work>
StepSample timeStep(Work &&work)
{
    const SystemCounters before = readSystemCounters();
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    const SystemCounters after = readSystemCounters();
    StepSample sample;
    sample.milliseconds = elapsed.count();
    sample.pageFaults = after.ownPageFaults - before.ownPageFaults;
    sample.hugePageFaults = after.hugePageFaults - before.hugePageFaults;
    if (before.reportedKiB >= 0 && after.reportedKiB >= 0)
        sample.reportedMiB = (after.reportedKiB - before.reportedKiB) / 1024;
    sample.dirtyMiBAtStart = before.dirtyKiB / 1024;
    return sample;
}

// The samples of one side of a comparison.
class StepSeries
{
public:
    void add(const StepSample &sample);
    bool isEmpty() const;
    const StepSample &best() const;
    double medianMilliseconds() const;
    // The best, median and range of the times, and the counters of the best run.
    QString summary() const;

private:
    QVector<StepSample> m_samples;
};

// The settings that decide the conditions above, and the load average, as
// lines for the benchmark's output.
QString describeSystem();
QString loadAverage();
