/*
 * Implements the half of the remote control that does not depend on the transport. It provides a
 * process-wide server created on first use, and a log that goes to the status bar and, when
 * switched on, to a file. It also handles text commands, reads and writes values by name, and
 * supplies the free functions the runtime calls back. Client writes do not touch the model at
 * once: setValueByName queues them in pendingUpdates under tableMutex. The runtime's
 * parameter-update callback later drains that table on the simulation thread and records the
 * highest tag it applied.
 */
#include "simserver.h"

#include "corvanemodel.h"
#include "ddeserver.h"
#include "kwdll.h"
#include "mainwindow.h"
#include "perfcounter.h"
#include "requestparser.h"
#include "simthread.h"
#include "simulation.h"
#include "threaddatafields.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegExp>

#include <cmath>
#include <cstdarg>

namespace {

// vsnprintf cuts longer messages to this many characters.
constexpr int maxLogMessageLength = 255;
// Only the first ten counter failures are logged, so a failing counter cannot flood the log.
constexpr int maxReportedCounterFailures = 10;
// Significant digits in value texts: 1/3 reads as 0.3333333333.
constexpr int valueDigits = 10;

std::mutex creationMutex;
std::atomic<SimServer *> serverInstance{nullptr};
// Seconds per counter tick. It stays 0 when the server is disabled or the frequency query fails,
// and every elapsed time is then 0.
std::atomic<double> counterPeriod{0.0};
std::atomic<int> counterFailures{0};

const char *levelPrefix(int level)
{
    switch (level) {
    case SimServer::LogWarning:
        return "Warning: ";
    case SimServer::LogError:
        return "Error: ";
    default:
        return "";
    }
}

QString withoutLineEnd(QString text)
{
    // Drops a trailing newline and any carriage returns before it, so a request fits on one log
    // line: "a=1\r\n" becomes "a=1".
    return text.remove(QRegExp(QStringLiteral("[\r]*\n$")));
}

} // namespace

SimServer *SimServer::instance()
{
    // The mutex ensures that two threads asking first at the same moment create only one
    // DDEServer.
    const std::lock_guard<std::mutex> lock(creationMutex);
    if (!serverInstance.load())
        serverInstance.store(new DDEServer);
    return serverInstance.load();
}

bool SimServer::enabled()
{
    static const bool serverEnabled = !environmentHas(QStringLiteral("CORVANENODDE"));
    return serverEnabled;
}

SimServer::SimServer() : simulation(Simulation::instance())
{
    if (!enabled())
        return;
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) {
        logMessage(LogWarning, "Platform does not support high-resolution performance counter");
        return;
    }
    // With a frequency of 10,000,000 ticks per second, the period is 1e-7 seconds.
    counterPeriod.store(frequency.QuadPart > 0 ? 1.0 / double(frequency.QuadPart) : 0.0);
}

SimServer::~SimServer()
{
    // The server owns the waiting updates it has not yet handed to the model.
    qDeleteAll(pendingUpdates);
}

bool SimServer::started() const
{
    return startedFlag.load();
}

QString SimServer::specialValue(const QString &)
{
    return QString();
}

bool SimServer::setSpecialValue(const QString &, double *)
{
    return false;
}

void SimServer::logMessage(int level, const char *format, ...)
{
    // Messages below the minimum level are dropped before formatting.
    if (level < minLogLevel)
        return;
    char message[maxLogMessageLength + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    const char *prefix = levelPrefix(level);
    // Every message that passes the level check reaches the status bar, whether or not file
    // logging is on.
    if (MainWindow *w = window.load())
        w->showStatus(QString::fromLatin1(prefix) + QString::fromLocal8Bit(message));
    if (!loggingOn.load())
        return;
    // Read before logMutex is taken, so the clock lock is never held together with the log lock.
    const double time = simulation->currentTime();
    const std::lock_guard<std::mutex> lock(logMutex);
    // Each line goes out as it is logged, for readers that follow the file and against an abrupt end.
    if (logFile && std::fprintf(logFile, "T=%.2f %s%s\n", time, prefix, message) > 0)
        std::fflush(logFile);
}

bool SimServer::openLogFile(const char *path, const char *banner)
{
    {
        // The scope ends before the logMessage call below, which takes logMutex itself; holding
        // the non-recursive mutex there would deadlock.
        const std::lock_guard<std::mutex> lock(logMutex);
        // An already open file is reused rather than opened a second time.
        if (!logFile)
            logFile = std::fopen(path, "a");
        if (!logFile)
            return false;
    }
    loggingOn.store(true);
    const QByteArray now =
        QDateTime::currentDateTime().toString(QStringLiteral("MMM d yyyy hh:mm:ss")).toLocal8Bit();
    logMessage(LogInformation, "Log file opened %s, %s", now.constData(), banner);
    return true;
}

bool SimServer::logFileOpen()
{
    const std::lock_guard<std::mutex> lock(logMutex);
    return logFile != nullptr;
}

bool SimServer::logging() const
{
    return loggingOn.load();
}

bool SimServer::setLogging(bool on)
{
    Q_ASSERT(enabled());
    // Asking for the current state changes nothing and succeeds.
    if (loggingOn.load() == on)
        return true;
    if (on) {
        // The first switch-on opens the file through the transport, which names the path and
        // banner; later switch-ons only set the flag.
        if (!logFileOpen())
            return openLogFile();
        loggingOn.store(true);
        logMessage(LogInformation, "Log enabled");
        return true;
    }
    // Logged while the flag is still on, so the file records that logging stopped.
    logMessage(LogInformation, "Log disabled");
    loggingOn.store(false);
    return true;
}

bool SimServer::executeCommand(const QString &command)
{
    MainWindow *w = window.load();
    // Commands are matched whole and case-sensitively; any other text returns false.
    if (command == QLatin1String("run")) {
        // Starts a new run, or continues a paused one, without the suspended start.
        simulation->play(false);
    } else if (command == QLatin1String("stop")) {
        simulation->stop();
    } else if (command == QLatin1String("pause")) {
        simulation->pause();
    } else if (command == QLatin1String("logon")) {
        const bool on = setLogging(true);
        if (w)
            w->syncLogCheckBox();
        return on;
    } else if (command == QLatin1String("logoff")) {
        if (loggingOn.load()) {
            logMessage(LogInformation, "Log disabled");
            loggingOn.store(false);
        }
        if (w)
            w->syncLogCheckBox();
    } else if (command == QLatin1String("exit")) {
        if (w)
            w->close();
    } else {
        return false;
    }
    return true;
}

QString SimServer::valueAsString(const QString &name)
{
    // The transport's special names are tried first. A value still waiting to be applied comes
    // next, so a client reads back what it wrote before the run takes it. The live model value
    // comes last.
    const QString special = specialValue(name);
    if (!special.isEmpty())
        return special;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        if (const PendingUpdate *waiting = pendingUpdates.value(name))
            return QString::number(waiting->value, 'g', valueDigits);
    }
    // Read without the table lock: the read may wait for the simulation
    // thread's next communication point, and that thread takes the lock.
    double value = 0;
    if (simulation->getValueByName(name, value))
        return QString::number(value, 'g', valueDigits);
    return QString();
}

bool SimServer::setValueByName(const QString &name, const QString &valueText, std::uint32_t tag)
{
    bool ok = false;
    double value = valueText.toDouble(&ok);
    // Not-a-number and infinite values would spoil the model's state.
    if (!ok || !std::isfinite(value))
        return false;
    // A special name takes the value, and the model is not touched.
    if (setSpecialValue(name, &value))
        return true;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        // A later write to a waiting name replaces its value instead of queueing a second update.
        if (PendingUpdate *waiting = pendingUpdates.value(name)) {
            waiting->value = value;
            highestTag = std::max(highestTag, tag);
            return true;
        }
    }
    // The lookup may adopt the runtime's data, so it runs without the table lock.
    PendingUpdate *created = simulation->createUpdateItem(name, value);
    if (!created)
        return false;
    const std::lock_guard<std::mutex> lock(tableMutex);
    PendingUpdate *&slot = pendingUpdates[name];
    // Another thread may have added the same name while the lock was released. Its entry is kept
    // with the new value, and the fresh one is freed.
    if (slot) {
        slot->value = value;
        delete created;
    } else {
        slot = created;
    }
    // The tag only rises: tags 5 then 3 leave 5.
    highestTag = std::max(highestTag, tag);
    return true;
}

std::uint32_t SimServer::highestAcceptedTag()
{
    const std::lock_guard<std::mutex> lock(tableMutex);
    return highestTag;
}

void SimServer::notifyUpdate(bool fromSim)
{
    if (!enabled() || !hasLinks())
        return;
    MainWindow *w = window.load();
    bool idle = false;
    // One cycle at a time: later ones are skipped until the advise step has run.
    if (!w || !busyUpdateHandling.compare_exchange_strong(idle, true))
        return;
    // Values are collected now, on the calling thread; the window's handling of EventAdvise sends
    // them later.
    collectValues(fromSim);
    QCoreApplication::postEvent(w, new QEvent(EventAdvise));
}

int SimServer::applyPendingUpdates(double *a, double *b, double *c, double *d)
{
    // Done before the empty check, so the vector table always follows the runtime's latest
    // pointers.
    simulation->setVectors(a, b, c, d);
    std::uint32_t tag = 0;
    {
        const std::lock_guard<std::mutex> lock(tableMutex);
        // Zero tells the runtime that nothing changed; the 1 below tells it that values were
        // written.
        if (pendingUpdates.isEmpty())
            return 0;
        for (PendingUpdate *update : qAsConst(pendingUpdates)) {
            simulation->setValue(*update);
            // Each update is freed once it is applied; the table owns it until here.
            delete update;
        }
        pendingUpdates.clear();
        tag = highestTag;
    }
    if (void *threadData = corvaneGetThreadData()) {
        // Raised but never lowered, so the thread data holds the highest tag whose value is now in
        // the model.
        if (threaddatafields::appliedTag(threadData) < tag)
            threaddatafields::setAppliedTag(threadData, tag);
    }
    return 1;
}

bool SimServer::hasPendingUpdates()
{
    const std::lock_guard<std::mutex> lock(tableMutex);
    return !pendingUpdates.isEmpty();
}

void SimServer::startOnce()
{
    // Does nothing when disabled or already started, so repeated calls start the transport once.
    if (!enabled() || startedFlag.load())
        return;
    start();
    startedFlag.store(true);
}

void SimServer::restart()
{
    if (!enabled())
        return;
    // A running transport is stopped before it is started again.
    if (startedFlag.load()) {
        stop();
        startedFlag.store(false);
    }
    start();
    startedFlag.store(true);
}

void SimServer::requestShutdown(bool now)
{
    if (!enabled())
        return;
    if (now) {
        // Stops on the calling thread and returns without posting anything.
        stop();
        startedFlag.store(false);
        return;
    }
    // The flag is set before the event is posted; without a window, only the flag changes.
    stopping.store(true);
    if (MainWindow *w = window.load())
        QCoreApplication::postEvent(w, new QEvent(EventStopServer));
}

void SimServer::cleanup()
{
    if (!enabled())
        return;
    stop();
    startedFlag.store(false);
    // With no log file open there is nothing more to close.
    if (!logFileOpen())
        return;
    // Reaches the file only while logging is on, as the file's last line.
    logMessage(LogInformation, "Log file closed\n");
    {
        const std::lock_guard<std::mutex> lock(logMutex);
        std::fclose(logFile);
        logFile = nullptr;
    }
    // exchange clears the flag and reports whether it was set, so the status bar only shows an
    // actual change.
    if (loggingOn.exchange(false)) {
        if (MainWindow *w = window.load())
            w->showStatus(QStringLiteral("Log disabled"));
    }
}

void SimServer::setWindow(MainWindow *newWindow)
{
    // One window per server: a second setWindow without detachWindow trips the assertion.
    Q_ASSERT(window.load() == nullptr);
    window.store(newWindow);
    if (void *threadData = corvaneGetThreadData()) {
        // Both request flags are cleared before the request handling call below.
        threaddatafields::setRequestFlag(threadData, 0);
        threaddatafields::setAuxRequestFlag(threadData, 0);
    }
    ReceiveAndHandleRequest(0, 0, 0, 0);
}

void SimServer::detachWindow()
{
    window.store(nullptr);
}

void registerRuntimeCallbacks()
{
    setHandleRequest(handleRequest);
    setUpdateParametersCB(updateParameters);
    setTimerCounterCB(timerCounter);
    // SimThread passes this to runModel, which puts it into the model's function table.
    SimThread::instance()->setHasUpdatesCallback(hasPendingUpdates);
}

void SimServer::applyRequest(const char *text)
{
    // A null text is logged as empty; parseRequest returns no parts for it.
    const QString shown = withoutLineEnd(QString::fromLocal8Bit(text ? text : ""));
    logMessage(LogInformation, "Request: %s", shown.toLocal8Bit().constData());
    const ParsedRequest parsed = parseRequest(text);
    for (const RequestPart &part : parsed.parts)
        applyRequestPart(part);
    // The runtime's request flag is raised only for set commands or a ';', and only when thread
    // data is at hand.
    if (!parsed.setRequest)
        return;
    if (void *threadData = corvaneGetThreadData())
        threaddatafields::setRequestFlag(threadData, 1);
}

void SimServer::applyRequestPart(const RequestPart &part)
{
    MainWindow *w = window.load();
    switch (part.kind) {
    case RequestPart::TimeScale:
        // Time-scale and real-time parts act only through the window; with no window attached they
        // are dropped.
        if (w)
            w->setSlowDownFromRemote(part.number);
        return;
    case RequestPart::Realtime:
        if (w)
            w->setRealtimeChecked(part.number != 0);
        return;
    case RequestPart::Set: {
        // Overlong texts are refused; the warning shows them cut to their limits.
        const QString name = QString::fromLocal8Bit(part.name.left(maxRequestNameLength));
        const QString value = QString::fromLocal8Bit(part.value.left(maxRequestValueLength));
        if (!part.fits || !setValueByName(name, value, part.tag))
            logMessage(LogWarning, "Setting %s = %s failed", name.toLocal8Bit().constData(),
                       value.toLocal8Bit().constData());
        return;
    }
    }
}

void handleRequest(const char *request)
{
    // Each runtime callback forwards to the singleton, creating it if need be.
    SimServer::instance()->applyRequest(request);
}

int hasPendingUpdates()
{
    return SimServer::instance()->hasPendingUpdates() ? 1 : 0;
}

int updateParameters(void *, double *a, double *b, double *c, double *d)
{
    // The first argument is not used.
    return SimServer::instance()->applyPendingUpdates(a, b, c, d);
}

// With mode 0, stores the counter in *stamp and returns the raw count. With any other mode,
// returns the seconds since *stamp, or since counter zero when there is no stamp. With a period of
// 1e-7, a stamp of 1,000,000 and a counter of 6,000,000 give 0.5 seconds.
double timerCounter(std::int64_t *stamp, int mode)
{
    LARGE_INTEGER counter{};
    if (!QueryPerformanceCounter(&counter)) {
        // fetch_add counts every failure, so only the first ten are reported.
        if (counterFailures.fetch_add(1) < maxReportedCounterFailures)
            SimServer::instance()->logMessage(SimServer::LogWarning, "QueryPerformanceCounter failed with error %x",
                                              unsigned(GetLastError()));
        // A failed reading yields 0 in both modes and leaves *stamp unchanged.
        return 0.0;
    }
    if (mode)
        return double(counter.QuadPart - (stamp ? *stamp : 0)) * counterPeriod.load();
    if (stamp)
        *stamp = counter.QuadPart;
    return double(counter.QuadPart);
}
