// Pacing accuracy: with a 10 ms communication interval, how far the wall
// clock runs ahead of simulated time × factor at each communication point
// (p99 lag) and how that lag moves between the first and the last second
// (drift). The peer is a bare loop that sleeps until each point's deadline.
#include "kwdll.h"
#include "simthread.h"
#include "simulation.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The communication interval in simulated seconds, passed as -interval to the host and used as the
// peer's step.
constexpr double interval = 0.01;

struct LagFigures
{
    double p99Ms;
    double driftMs;
};

// Shared with measuringStep, whose fixed signature cannot carry them; hostRun resets all three
// before each run.
Clock::time_point runStart;
double runFactor = 1;
std::vector<double> lagsMs;

void measuringStep(double *time, double *v0, double *v5, double *v1, double *v6, double *v2, double *v4, double *v3,
                   int *stopFlag)
{
    // ddeUpdateCallback runs first, and then the lag is taken as wall seconds since runStart minus
    // simulated time × factor, in ms. At factor 2, simulated time 1.00 s is due at 2.0 s of wall
    // time, so a wall time of 2.003 s records 3 ms.
    ddeUpdateCallback(time, v0, v5, v1, v6, v2, v4, v3, stopFlag);
    const double wall = std::chrono::duration<double>(Clock::now() - runStart).count();
    lagsMs.push_back((wall - *time * runFactor) * 1000);
}

LagFigures figures(std::vector<double> lags, double factor)
{
    // Points per wall second: 100 at factor 1, 50 at factor 2 and 200 at factor 0.5. Capping the
    // span at half the lags keeps the first and last windows apart.
    const std::size_t perSecond = std::size_t(1 / (interval * factor));
    const std::size_t span = std::min(perSecond, lags.size() / 2);
    double first = 0;
    double last = 0;
    for (std::size_t i = 0; i < span; ++i) {
        first += lags[i];
        last += lags[lags.size() - 1 - i];
    }
    std::sort(lags.begin(), lags.end());
    // The index (n − 1) × 0.99 is truncated, so the p99 is the element at or just below that rank.
    return {lags[std::size_t(double(lags.size() - 1) * 0.99)], (last - first) / double(span)};
}

LagFigures hostRun(double factor, double seconds)
{
    static std::string stop;
    static std::string step = std::to_string(interval);
    // A simulated stop time of seconds / factor keeps the wall time near seconds at every factor.
    // The strings and argv are static, so the pointers handed over stay valid after hostRun
    // returns.
    stop = std::to_string(seconds / factor);
    static char name[] = "corvane";
    static char stopOption[] = "-stop";
    static char intervalOption[] = "-interval";
    static std::vector<char *> argv;
    argv = {name, stopOption, &stop[0], intervalOption, &step[0], nullptr};
    Simulation *simulation = Simulation::instance();
    const Simulation::State state = simulation->state();
    // A finished or stopped run is rewound before the next factor plays.
    if (state == Simulation::Finished || state == Simulation::Stopped)
        simulation->rewind();
    simulation->setArguments(5, argv.data());
    simulation->setSlowdownFactor(factor);
    lagsMs.clear();
    runFactor = factor;
    runStart = Clock::now();
    simulation->play(false);
    SimThread::instance()->wait();
    QCoreApplication::processEvents();
    return figures(lagsMs, factor);
}

LagFigures peerRun(double factor, double seconds)
{
    std::vector<double> lags;
    const auto start = Clock::now();
    // Each deadline is measured from the fixed start, so a late wake-up does not push back the
    // deadlines after it.
    for (double t = 0; t * factor <= seconds; t += interval) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t * factor)));
        lags.push_back((std::chrono::duration<double>(Clock::now() - start).count() - t * factor) * 1000);
    }
    return figures(lags, factor);
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    QCoreApplication application(argc, argv);
    setDdeUpdateFunction(measuringStep);
    std::printf("pacing over %.0f s of wall time, %.0f ms communication interval\n", seconds, interval * 1000);
    for (double factor : {1.0, 2.0, 0.5}) {
        const LagFigures ours = hostRun(factor, seconds);
        const LagFigures peer = peerRun(factor, seconds);
        std::printf("factor %-4g host   p99 lag %6.3f ms drift %+7.3f ms | bare sleep_until p99 lag %6.3f ms drift "
                    "%+7.3f ms | p99 ratio %.2f\n",
                    factor, ours.p99Ms, ours.driftMs, peer.p99Ms, peer.driftMs, ours.p99Ms / peer.p99Ms);
    }
    Simulation::instance()->shutdown();
    return 0;
}
