#include "simserver.h"

#include "corvanemodel.h"
#include "kwdll.h"
#include "mainwindow.h"
#include "perfcounter.h"
#include "simthread.h"
#include "simulation.h"
#include "threaddatafields.h"

#include <QCoreApplication>
#include <QRegExp>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr int maxLogMessageLength = 255;
constexpr int maxReportedCounterFailures = 10;

std::mutex creationMutex;
std::atomic<SimServer *> serverInstance{nullptr};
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

} // namespace

SimServer *SimServer::instance()
{
    const std::lock_guard<std::mutex> lock(creationMutex);
    if (!serverInstance.load())
        serverInstance.store(new SimServer);
    return serverInstance.load();
}

bool SimServer::enabled()
{
    static const bool serverEnabled = !environmentHas(QStringLiteral("CORVANENODDE"));
    return serverEnabled;
}

SimServer::SimServer()
{
    if (!enabled())
        return;
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) {
        logMessage(LogWarning, "Platform does not support high-resolution performance counter");
        return;
    }
    counterPeriod.store(frequency.QuadPart > 0 ? 1.0 / double(frequency.QuadPart) : 0.0);
}

bool SimServer::started() const
{
    return startedFlag.load();
}

void SimServer::logMessage(int level, const char *format, ...)
{
    if (level < minLogLevel)
        return;
    char message[maxLogMessageLength + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    if (MainWindow *w = window.load())
        w->showStatus(QString::fromLatin1(levelPrefix(level)) + QString::fromLocal8Bit(message));
}

bool SimServer::logging() const
{
    return false;
}

bool SimServer::setLogging(bool on)
{
    return !on;
}

void SimServer::notifyUpdate(bool)
{
}

void SimServer::startOnce()
{
    if (enabled() && !startedFlag.load())
        startedFlag.store(true);
}

void SimServer::restart()
{
    if (enabled())
        startedFlag.store(true);
}

void SimServer::requestShutdown(bool now)
{
    if (!enabled())
        return;
    if (now) {
        startedFlag.store(false);
        stopping.store(false);
        return;
    }
    stopping.store(true);
    if (MainWindow *w = window.load())
        QCoreApplication::postEvent(w, new QEvent(EventStopServer));
}

void SimServer::cleanup()
{
    if (enabled())
        startedFlag.store(false);
}

void SimServer::setWindow(MainWindow *newWindow)
{
    Q_ASSERT(window.load() == nullptr);
    window.store(newWindow);
    if (void *threadData = corvaneGetThreadData()) {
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
    SimThread::instance()->setHasUpdatesCallback(hasPendingUpdates);
}

void handleRequest(const char *request)
{
    QString text = QString::fromLocal8Bit(request ? request : "");
    text.remove(QRegExp(QStringLiteral("[\r]*\n$")));
    SimServer::instance()->logMessage(SimServer::LogInformation, "Request: %s", text.toLocal8Bit().constData());
}

int hasPendingUpdates()
{
    return 0;
}

int updateParameters(void *, double *a, double *b, double *c, double *d)
{
    Simulation::instance()->setVectors(a, b, c, d);
    return 0;
}

double timerCounter(std::int64_t *stamp, int mode)
{
    LARGE_INTEGER counter{};
    if (!QueryPerformanceCounter(&counter)) {
        if (counterFailures.fetch_add(1) < maxReportedCounterFailures)
            SimServer::instance()->logMessage(SimServer::LogWarning, "QueryPerformanceCounter failed with error %x",
                                              unsigned(GetLastError()));
        return 0.0;
    }
    if (mode)
        return double(counter.QuadPart - (stamp ? *stamp : 0)) * counterPeriod.load();
    if (stamp)
        *stamp = counter.QuadPart;
    return double(counter.QuadPart);
}
