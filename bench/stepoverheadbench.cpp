// Host overhead per communication point with pacing off: the run through the
// host's Simulation on its simulation thread against the runtime's bare loop
// with a callback that does nothing.
#include "benchtimer.h"
#include "corvanemodel.h"
#include "kwdll.h"
#include "simthread.h"
#include "simulation.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

char name[] = "corvane";
char stopOption[] = "-stop";
char stopTime[] = "10000";
char intervalOption[] = "-interval";
char interval[] = "0.01";
char *arguments[] = {name, stopOption, stopTime, intervalOption, interval, nullptr};
constexpr int argumentCount = 5;
constexpr double points = 1000001;

void bareStep(double *, double *, double *, double *, double *, double *, double *, double *, int *)
{
}

void hostRun()
{
    Simulation *simulation = Simulation::instance();
    if (simulation->state() == Simulation::Finished)
        simulation->rewind();
    simulation->play(false);
    SimThread::instance()->wait();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Simulation *simulation = Simulation::instance();
    simulation->setArguments(argumentCount, arguments);
    simulation->setSlowdownFactor(-1);

    // Interleaved, so both see the same machine load; the best of each counts.
    double bare = 1e300;
    double host = 1e300;
    for (int round = 0; round < 5; ++round) {
        setDdeUpdateFunction(bareStep);
        bare = std::min(bare, bestMilliseconds(1, [] {
                            corvaneMainModel(argumentCount, arguments, CorvaneModelFunctions());
                        }));
        setDdeUpdateFunction(ddeUpdateCallback);
        host = std::min(host, bestMilliseconds(1, hostRun));
    }

    printComparison("host run, 1e6 points, pacing off", host, "runtime bare loop", bare);
    std::printf("host overhead per communication point: %.3f us (goal <= 2 us)\n", (host - bare) * 1000 / points);
    simulation->shutdown();
    return 0;
}
