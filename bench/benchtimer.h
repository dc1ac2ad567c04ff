#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

// Best wall-clock time of `repeats` runs, in milliseconds.
template <class Work>
double bestMilliseconds(int repeats, Work &&work)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Best time of `work` over `repeats` runs, each after an untimed `prepare`.
template <class Prepare, class Work>
double bestMilliseconds(int repeats, Prepare &&prepare, Work &&work)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        prepare();
        best = std::min(best, bestMilliseconds(1, work));
    }
    return best;
}

inline void printComparison(const char *what, double ours, const char *peer, double theirs)
{
    std::printf("%-46s %9.2f ms | %-34s %9.2f ms | ratio %.2f\n", what, ours, peer, theirs, ours / theirs);
}

// The machine's load over the last minute, which scatters every figure above.
inline void printLoadAverage()
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// Milliseconds on `clock` (CLOCK_MONOTONIC for wall time, CLOCK_PROCESS_CPUTIME_ID for CPU time).
inline double nowMs(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec time{};
    clock_gettime(clock, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

inline double best(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
