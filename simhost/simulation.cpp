/*
 * Drives a model run from the host. One Simulation object keeps the run state: Initial, Running,
 * Paused, Stopped or Finished. It starts, suspends and resumes the model and display threads, and
 * paces the model against a wall clock scaled by the slow-down factor. The runtime calls
 * onSimulationStep on the model thread at each communication point; there the run publishes its
 * thread data, vector pointers and time, may be stopped, waits for pacing and holds when paused.
 * Other threads touch model values only through those pointers while the model is at a point.
 * startApplication chooses between help, a batch run and a windowed run.
 */
#include "simulation.h"

#include "ddeitem.h"
#include "displaythread.h"
#include "kwdll.h"
#include "mainwindow.h"
#include "modelrunner.h"
#include "simserver.h"
#include "simthread.h"
#include "startupchecks.h"
#include "threaddatafields.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegExp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The displayed real time advances at this period while running.
constexpr int realTimeTimerIntervalMs = 100;
// Stack size in bytes for the model thread.
constexpr unsigned simThreadStackSize = 6000000;
constexpr double maxPacingSleepSeconds = 0.5;
constexpr int handOverWaitMs = 500;
// How long a rewind or a close waits for the run to reach its next communication point.
constexpr unsigned long runEndWaitMs = 3000;
constexpr int stopFileExitCode = -1;
// Apart from the batch results 0 and 1 and the window's 0 and -1.
constexpr int noDisplayExitCode = 2;
// How long a read from another thread waits for the model to reach a point before it gives up.
constexpr int pointWaitMs = 1000;
// A file of this name in the working directory ends the process during the start-up wait, and
// keeps a failed run from showing its error.
const char stopFileName[] = "stop";
const char statusFileName[] = "status";
const char startTimeError[] = "Failed to fetch experiment start time, using t=0";

// steady_clock cannot jump with changes to the wall clock, so pacing measures elapsed time only.
std::int64_t monotonicMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isBatchSwitch(const char *argument)
{
    // Only the exact switches -i, -l and -t match: "-il" and "-x" do not.
    return argument && argument[0] == '-' && (argument[1] == 'i' || argument[1] == 'l' || argument[1] == 't')
        && argument[2] == '\0';
}

// Ends the process at once: exit handlers would tear down what a run that is
// still inside the model may be using.
[[noreturn]] void endProcess(int exitCode)
{
    // _Exit does not flush stdio, so buffered output is written out first.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void writeFailedStatus()
{
    QFile status(QString::fromLatin1(statusFileName));
    // The file is truncated first; when it cannot be opened, nothing is written.
    if (status.open(QIODevice::WriteOnly | QIODevice::Truncate))
        status.write("Failed");
}

} // namespace

Simulation *Simulation::instance()
{
    static Simulation *const simulation = new Simulation;
    return simulation;
}

Simulation::Simulation() : simThread(SimThread::instance()), displayThread(DisplayThread::instance())
{
    realTimeTimer.setInterval(realTimeTimerIntervalMs);
    // finished is emitted by the ending model thread, so the connection queues it to the thread
    // this object lives in.
    const bool connected = connect(&realTimeTimer, &QTimer::timeout, this, &Simulation::updateRealTime)
        && connect(simThread, &QThread::finished, this, &Simulation::finished);
    if (!connected)
        qDebug("ERROR: connect failed in Simulation, you probably need to re-moc");
    Q_ASSERT(connected);
}

void Simulation::setArguments(int count, char **arguments)
{
    argc = count;
    argv = arguments;
}

void Simulation::setWindow(MainWindow *newWindow)
{
    bool showStartTimeError = false;
    {
        const std::lock_guard<std::mutex> lock(handOverMutex);
        window.store(newWindow);
        // Cleared under the lock, so either this call or the first point shows the error, but
        // never both.
        showStartTimeError = newWindow && startTimeErrorPending;
        if (showStartTimeError)
            startTimeErrorPending = false;
    }
    displayThread->setWindow(newWindow);
    // Queued: the window is still being built.
    if (showStartTimeError)
        QMetaObject::invokeMethod(
            newWindow, [newWindow] { newWindow->showError(QString::fromLatin1(startTimeError)); },
            Qt::QueuedConnection);
}

void Simulation::play(bool startSuspended)
{
    const int s = currentState.load();
    // A finished run has ended its thread: only a rewind can start another.
    if (s == Running || s == Finished)
        return;
    runFinished = false;
    // Initial and Stopped start new threads; Paused resumes the suspended ones.
    const bool starting = s == Initial || s == Stopped;
    // A suspended start also ends up Paused, so the next play resumes the threads instead of
    // starting them again.
    if (starting && startSuspended) {
        startThreads(true);
        currentState.store(Paused);
        return;
    }
    // Running before the simulation thread goes on, so its next point already paces.
    realTimeTimer.start();
    {
        const std::lock_guard<std::mutex> lock(clockMutex);
        // The clock restarts from now, so paused time is not counted: after a 10 s pause at factor
        // 2, realTime would otherwise jump by 5.
        lastWallClockUs = monotonicMicroseconds();
    }
    currentState.store(Running);
    if (starting)
        startThreads(false);
    else
        simThread->resume();
    displayThread->resume();
    if (MainWindow *w = window.load())
        w->showPauseState();
    SimServer::instance()->notifyUpdate(false);
}

void Simulation::startThreads(bool startSuspended)
{
    // With pacing on, the real-time clock restarts at the experiment start time.
    if (factor.load() > 0)
        setRealTime(startTime.load());
    // A null state vector marks the table invalid until the new run's first point.
    vecPs[IxState].store(nullptr);
    if (startSuspended) {
        // Requested before the start, so both threads hold at their first suspend point.
        simThread->requestSuspend();
        displayThread->requestSuspend();
    }
    simThread->setStackSize(simThreadStackSize);
    simThread->setArguments(argc, argv);
    {
        const std::lock_guard<std::mutex> lock(handOverMutex);
        // The hand-over is reset, so waitForThreadData waits for this run's data and not the
        // previous run's.
        threadData.store(nullptr);
        threadDataPublished = false;
        startTimeErrorPending = false;
    }
    threadDataAdopted = false;
    firstStepSeen = false;
    // Marked before the start, so a run that ends at once is never taken for running.
    simThread->markRunning();
    simThread->start(QThread::InheritPriority);
    displayThread->start(QThread::InheritPriority);
}

void Simulation::pause()
{
    if (currentState.load() != Running)
        return;
    realTimeTimer.stop();
    currentState.store(Paused);
    simThread->requestSuspend();
    displayThread->requestSuspend();
    if (MainWindow *w = window.load())
        w->showPlayState();
    SimServer::instance()->notifyUpdate(false);
}

void Simulation::stop()
{
    const int s = currentState.load();
    if (s == Initial || s == Stopped)
        return;
    // A paused model thread must run on to its next point to see Stopped and set the runtime's
    // stop flag.
    if (s == Paused)
        simThread->resume();
    realTimeTimer.stop();
    currentState.store(Stopped);
    // Ends a pacing wait at once, because waitEnds accepts Stopped.
    wakePacing();
    displayThread->requestSuspend();
    if (MainWindow *w = window.load())
        w->simulationEnded();
}

void Simulation::finished()
{
    const int s = currentState.load();
    // A run can also end while paused: between a suspend request and the next suspend point.
    if ((s != Running && s != Paused) || simThread->running())
        return;
    currentState.store(Finished);
    // Stays set through a rewind until the next play, so a close after a finished run is still
    // accepted.
    runFinished = true;
    vecPs[IxState].store(nullptr);
    MainWindow *w = window.load();
    if (!w)
        return;
    if (!simThread->succeeded()) {
        // The exit code of a window run cannot tell a failed run from a good one; the status file can.
        writeFailedStatus();
        // A stop file means the run was ended on purpose; then only the status file records the
        // failure.
        if (!QFile::exists(QString::fromLatin1(stopFileName)))
            w->showError(QStringLiteral("Simulation failed"));
    }
    w->simulationEnded();
}

void Simulation::rewind()
{
    const int s = currentState.load();
    Q_ASSERT(s == Stopped || s == Finished);
    if (s != Stopped && s != Finished)
        return;
    // The wait bounds how long the GUI blocks; a thread that does not end in time closes the
    // window with an error.
    if (!simThread->wait(runEndWaitMs)) {
        if (MainWindow *w = window.load()) {
            w->showError(QStringLiteral("Simulation could not be stopped"));
            w->close();
        }
    }
    currentState.store(Initial);
    if (factor.load() > 0)
        setRealTime(startTime.load());
    setSimTime(startTime.load());
    displayThread->refresh();
}

void Simulation::closeRequested()
{
    const int s = currentState.load();
    // A close after the run has ended is accepted and needs no stop.
    if (s == Finished || runFinished) {
        closeWasAccepted = true;
        return;
    }
    closeWasAccepted = false;
    // The run ends through the stop flag at its next communication point; a
    // thread that may hold a lock is never terminated. A model that does not
    // reach that point in time is left behind: the program then ends without
    // it once the window has closed (startApplication).
    realTimeTimer.stop();
    currentState.store(Stopped);
    wakePacing();
    simThread->resume();
    simThread->wait(runEndWaitMs);
    // A close before the run ended is recorded as a failure in the status file.
    writeFailedStatus();
}

void Simulation::setSlowdownFactor(double x)
{
    // NaN and infinite factors are ignored.
    if (!std::isfinite(x))
        return;
    const double old = factor.load();
    if (x <= 0) {
        realTimeTimer.stop();
        // A negative real time marks pacing as off: delayed then reports 0, and currentTime
        // reports the simulation time.
        setRealTime(-1.0);
    } else {
        if (!(old > 0)) {
            const std::lock_guard<std::mutex> lock(clockMutex);
            // Switching pacing on starts the clock at the current simulation time, so the delay
            // starts at 0.
            realTime = simTime.load();
            lastWallClockUs = monotonicMicroseconds();
            displayThread->setRealTime(realTime);
        } else {
            // With pacing already on, the elapsed time is first counted at the old factor.
            updateRealTime();
        }
        if (currentState.load() == Running)
            realTimeTimer.start();
    }
    // Stored after the clock is settled. wakePacing then makes a waiting point recheck, and a
    // lower factor ends its wait.
    factor.store(x);
    wakePacing();
    SimServer::instance()->notifyUpdate(false);
}

void Simulation::onSimulationStep(double *time, double *v0, double *v5, double *v1, double *v6, double *v2,
                                  double *v4, double *v3, int *stopFlag)
{
    // The first point of a run hands over the runtime's thread data; other threads wait for
    // threadDataPublished in waitForThreadData.
    if (!firstStepSeen) {
        void *data = corvaneGetThreadData();
        MainWindow *w = nullptr;
        {
            const std::lock_guard<std::mutex> lock(handOverMutex);
            threadData.store(data);
            threadDataPublished = true;
            w = window.load();
            // The window is usually built after the first point: it shows the error when it comes.
            startTimeErrorPending = !data && !w;
        }
        handOverCondition.notify_all();
        if (data) {
            startTime.store(threaddatafields::experimentStartTime(data));
            if (factor.load() > 0)
                setRealTime(startTime.load());
        } else if (w) {
            w->showError(QString::fromLatin1(startTimeError));
        }
        firstStepSeen = true;
    }
    // atPoint stays true until leavePoint is destroyed on return. It therefore also covers pacing
    // and a pause in suspendPoint, when other threads may read the vectors.
    setAtPoint(true);
    struct LeavePoint
    {
        Simulation *simulation;
        ~LeavePoint() { simulation->setAtPoint(false); }
    } leavePoint{this};
    if (currentState.load() == Stopped) {
        *stopFlag = 1;
        return;
    }
    if (SimServer::enabled()) {
        // The state vector marks the table valid, so it is stored last.
        double *const vectors[vectorCount] = {v0, v1, v2, v3, v4, v5, v6};
        // The array puts the parameters, which arrive as v0, v5, v1, v6, v2, v4, v3, back in index
        // order.
        for (int v = vectorCount - 1; v >= 0; --v)
            vecPs[v].store(vectors[v]);
        SimServer::instance()->notifyUpdate(true);
    }
    setSimTime(*time);
    // The pacing clock only advances while running, so pacing in any other
    // state (batch mode never leaves Initial) would wait on a frozen clock.
    if (factor.load() > 0 && currentState.load() == Running)
        paceToRealTime();
    // A paused run holds here until it is resumed or stopped.
    simThread->suspendPoint();
}

void Simulation::updateRealTime()
{
    if (currentState.load() != Running)
        return;
    const double f = factor.load();
    const std::lock_guard<std::mutex> lock(clockMutex);
    const std::int64_t now = monotonicMicroseconds();
    if (realTime >= 0 && f > 0)
        realTime += double(now - lastWallClockUs) / (f * 1e6);
    lastWallClockUs = now;
    displayThread->setRealTime(realTime);
}

void Simulation::paceToRealTime()
{
    updateRealTime();
    const double f = factor.load();
    double lag;
    {
        const std::lock_guard<std::mutex> lock(clockMutex);
        // lag is the wall time the model is ahead: simTime 10, realTime 8 and factor 0.5 give 1
        // second.
        lag = (simTime.load() - realTime) * f;
    }
    // Nothing to wait for when the model is behind or level, or when the factor is NaN.
    if (!(lag > 0) || std::isnan(f))
        return;
    std::unique_lock<std::mutex> lock(pacingMutex);
    const auto waitEnds = [this, f] { return currentState.load() == Stopped || !(factor.load() >= f); };
    while (lag > 0 && currentState.load() != Stopped) {
        // Waits in chunks of at most half a second: a lag of 1.2 s waits 0.5, 0.5, then 0.2.
        const auto chunk = std::chrono::duration<double>(std::min(lag, maxPacingSleepSeconds));
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(chunk);
        // true when waitEnds holds, that is when the run stopped or the factor was lowered; the
        // remaining lag is then dropped.
        if (pacingCondition.wait_until(lock, deadline, waitEnds))
            return;
        // The full chunk length is subtracted, so the last, shorter chunk ends the loop.
        lag -= maxPacingSleepSeconds;
    }
}

void Simulation::wakePacing()
{
    {
        // Taking the lock after the state change means a pacer either has not yet checked waitEnds
        // or is already waiting, so the notify cannot be lost.
        const std::lock_guard<std::mutex> lock(pacingMutex);
    }
    pacingCondition.notify_all();
}

void Simulation::waitForThreadData()
{
    {
        std::unique_lock<std::mutex> lock(handOverMutex);
        // Ends too when the run had no data to publish at its first communication
        // point, or ended before it.
        while (!threadDataPublished) {
            // Checked on each wake, at least every 500 ms, so a stop file can end a start that
            // never reaches its first point.
            if (QFile::exists(QString::fromLatin1(stopFileName)))
                endProcess(stopFileExitCode);
            if (!simThread->running())
                break;
            handOverCondition.wait_for(lock, std::chrono::milliseconds(handOverWaitMs));
        }
    }
    // The data may be null when the run had none; it is adopted anyway and not waited for again.
    corvaneSetThreadData(threadData.load());
    threadDataAdopted = true;
}

void Simulation::adoptThreadData()
{
    // The simulation thread runs the model and has the runtime's data already.
    if (threadDataAdopted || QThread::currentThread() == simThread)
        return;
    waitForThreadData();
}

Simulation::State Simulation::state() const
{
    return State(currentState.load());
}

double Simulation::slowdownFactor() const
{
    return factor.load();
}

double Simulation::simulationTime() const
{
    return simTime.load();
}

double Simulation::delayed() const
{
    const std::lock_guard<std::mutex> lock(clockMutex);
    // Positive when the model is behind real time: realTime 12 and simTime 10 give 2.
    return realTime >= 0 ? realTime - simTime.load() : 0.0;
}

double Simulation::currentTime() const
{
    const std::lock_guard<std::mutex> lock(clockMutex);
    // With pacing off, log lines carry the simulation time.
    return realTime >= 0 ? realTime : simTime.load();
}

bool Simulation::closeAccepted() const
{
    return closeWasAccepted;
}

bool Simulation::lookUpVariable(const QString &name, int &typeIx, int &index, int &sign)
{
    const int s = currentState.load();
    // There is no run to ask before the start or after a stop.
    if (s == Initial || s == Stopped)
        return false;
    adoptThreadData();
    // The result is accepted only for a type index within the seven vectors.
    getVariableAllIndex(name.toLocal8Bit().constData(), &typeIx, &index, &sign);
    return typeIx >= 0 && typeIx < vectorCount;
}

void Simulation::setAtPoint(bool at)
{
    {
        const std::lock_guard<std::mutex> lock(pointMutex);
        atPoint = at;
    }
    // Only entering a point wakes waiting readers.
    if (at)
        pointCondition.notify_all();
}

bool Simulation::readVariable(int typeIx, int index, int sign, double &value) const
{
    const double *vector = vecPs[typeIx].load();
    // A null state vector means the table is not valid, whatever the other pointer holds.
    if (!vecPs[IxState].load() || !vector)
        return false;
    value = sign * vector[index];
    return true;
}

bool Simulation::getValueByName(const QString &name, double &value)
{
    int typeIx = -1;
    int index = 0;
    int sign = 0;
    if (!lookUpVariable(name, typeIx, index, sign))
        return false;
    // The model thread writes the vectors itself, so it reads them at once.
    if (QThread::currentThread() == simThread)
        return readVariable(typeIx, index, sign, value);
    // Between communication points the runtime integrates, writing the vectors.
    // At a point, in the pacing wait and in a pause they hold still.
    {
        std::unique_lock<std::mutex> lock(pointMutex);
        if (pointCondition.wait_for(lock, std::chrono::milliseconds(pointWaitMs),
                                    [this] { return atPoint || !simThread->running(); }))
            return atPoint && readVariable(typeIx, index, sign, value);
    }
    SimServer::instance()->logMessage(SimServer::LogWarning, "Busy: %s cannot be read while the model takes a step",
                                      name.toLocal8Bit().constData());
    return false;
}

double Simulation::valueOf(const DdeItem &item) const
{
    Q_ASSERT(vecPs[IxState].load() != nullptr);
    Q_ASSERT(item.typeIx >= 0 && item.typeIx <= IxPar);
    const double *vector = vecPs[item.typeIx].load();
    // Callers must hold a valid table; in builds without assertions, a missing vector yields 0.
    return vector ? item.sign * vector[item.index] : 0.0;
}

DdeItem *Simulation::createLinkItem(const QString &name, DDEServer *server)
{
    int typeIx = -1;
    int index = 0;
    int sign = 0;
    if (!lookUpVariable(name, typeIx, index, sign))
        return nullptr;
    return new DdeItem(typeIx, index, sign, server, name);
}

void Simulation::setValue(const PendingUpdate &update)
{
    Q_ASSERT(vecPs[IxState].load() != nullptr);
    Q_ASSERT(update.typeIx == IxState || update.typeIx == IxAux || update.typeIx == IxPar);
    // The inverse of readVariable: reading the same name returns value when sign is 1 or -1.
    if (double *vector = vecPs[update.typeIx].load())
        vector[update.index] = update.value * update.sign;
}

void Simulation::setVectors(double *a, double *b, double *c, double *d)
{
    // The runtime's four pointers go to slots 0, 5, 1 and 6; the other slots keep the pointers
    // from the last point.
    vecPs[0].store(a);
    vecPs[5].store(b);
    vecPs[1].store(c);
    vecPs[6].store(d);
}

PendingUpdate *Simulation::createUpdateItem(const QString &name, double value)
{
    int typeIx = -1;
    int index = 0;
    int sign = 0;
    // Only state, auxiliary and parameter values can be written.
    if (!lookUpVariable(name, typeIx, index, sign) || (typeIx != IxState && typeIx != IxAux && typeIx != IxPar))
        return nullptr;
    return new PendingUpdate{typeIx, index, sign, value};
}

void Simulation::shutdown()
{
    // The window is detached first, so neither the simulation nor the display thread reaches it
    // afterwards.
    setWindow(nullptr);
    displayThread->finish();
}

void Simulation::setRealTime(double time)
{
    const std::lock_guard<std::mutex> lock(clockMutex);
    realTime = time;
    displayThread->setRealTime(time);
}

void Simulation::setSimTime(double time)
{
    simTime.store(time);
    displayThread->setSimTime(time);
}

void ddeUpdateCallback(double *time, double *v0, double *v5, double *v1, double *v6, double *v2, double *v4,
                       double *v3, int *stopFlag)
{
    Simulation::instance()->onSimulationStep(time, v0, v5, v1, v6, v2, v4, v3, stopFlag);
}

bool environmentHas(const QString &name)
{
    // Matches an entry of the form NAME=value, with any value.
    const QRegExp entry(QLatin1Char('^') + name + QStringLiteral("=.*"));
    const QStringList environment = QProcess::systemEnvironment();
    for (const QString &line : environment) {
        if (entry.exactMatch(line))
            return true;
    }
    return false;
}

int startApplication(int argc, char **argv)
{
    if (asksForHelp(argc, argv)) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        // A batch switch anywhere after the program name runs the model once on this thread
        // without a window; the result is 1 on success and 0 on failure.
        if (isBatchSwitch(argv[i]))
            return runModel(argc, argv, nullptr) ? 1 : 0;
    }
    // The toolkit would abort without a word a user could act on.
    if (!displayAvailable(argc, argv)) {
        std::fputs("corvane: no display; run with -i to run the model once without a window\n", stderr);
        return noDisplayExitCode;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setQuitOnLastWindowClosed(true);
    Simulation *simulation = Simulation::instance();
    simulation->setArguments(argc, argv);
    registerRuntimeCallbacks();
    // Starts the threads suspended before the window is built, because the window's constructor
    // waits for the run's thread data.
    simulation->play(true);
    int result = 0;
    {
        MainWindow window(&application, false);
        window.show();
        // Without CORVANEGUI in the environment, the run plays at once; with it set, the run waits
        // for the user.
        if (!environmentHas(QStringLiteral("CORVANEGUI")))
            simulation->play(false);
        result = application.exec();
    }
    simulation->shutdown();
    // A close that was not accepted gives -1.
    const int exitCode = simulation->closeAccepted() ? result : -1;
    if (SimThread::instance()->isRunning())
        endProcess(exitCode);
    return exitCode;
}
