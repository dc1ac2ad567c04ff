// Host overhead per communication point with pacing off. The host runs as
// window mode sets it up: the runtime's request, parameter-update and timer
// callbacks and the model's has-updates callback registered, the step
// callback forwarding to Simulation on its simulation thread. The peer is the
// physical floor: the runtime integrating the same model with no host
// callback at all, which no host can undercut.
#include "benchtimer.h"
#include "corvanemodel.h"
#include "kwdll.h"
#include "simserver.h"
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
constexpr int hasUpdatesEntry = 7;

void floorRun()
{
    setDdeUpdateFunction(nullptr);
    setHandleRequest(nullptr);
    setUpdateParametersCB(nullptr);
    setTimerCounterCB(nullptr);
    CorvaneModelFunctions()[hasUpdatesEntry] = nullptr;
    corvaneMainModel(argumentCount, arguments, CorvaneModelFunctions());
}

void hostRun()
{
    registerRuntimeCallbacks();
    setDdeUpdateFunction(ddeUpdateCallback);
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

    // Alternating, so both see the same machine load; the best of each counts.
    double floor = 1e300;
    double host = 1e300;
    for (int round = 0; round < 5; ++round) {
        const double floorRound = bestMilliseconds(1, floorRun);
        const double hostRound = bestMilliseconds(1, hostRun);
        std::printf("round %d: host %.2f ms, floor %.2f ms\n", round + 1, hostRound, floorRound);
        floor = std::min(floor, floorRound);
        host = std::min(host, hostRound);
    }

    printComparison("host as in window mode, 1e6 points", host, "floor: runtime, no host callbacks", floor);
    std::printf("host overhead per communication point: %.3f us (goal <= 2 us)\n", (host - floor) * 1000 / points);
    printLoadAverage();
    simulation->shutdown();
    return 0;
}
