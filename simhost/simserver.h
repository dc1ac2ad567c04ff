#pragma once

#include "modelvectors.h"

#include <QEvent>
#include <QMap>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

class MainWindow;
class Simulation;
struct RequestPart;

// Events the server posts to the window, handled there on the GUI thread.
constexpr QEvent::Type EventAdvise = QEvent::Type(1000);
constexpr QEvent::Type EventStopServer = QEvent::Type(1001);

// The host's remote control apart from its transport: the log (status bar and
// "ddelog.txt"), the commands, reading and writing values by name, the table
// of values waiting for the runtime, and the callbacks the runtime calls. The
// one instance is the DDE server, which supplies the transport.
class SimServer
{
public:
    enum LogLevel { LogInformation = 1, LogWarning = 2, LogError = 3 };

    static SimServer *instance();
    // False when the environment holds CORVANENODDE; worked out once.
    static bool enabled();
    bool started() const;

    virtual void collectValues(bool fromSim) = 0;
    virtual void postAdvises() = 0;
    virtual ~SimServer();
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual QString specialValue(const QString &name);
    virtual bool setSpecialValue(const QString &name, double *value);
    virtual bool openLogFile() = 0;
    virtual bool hasLinks() = 0;

    void logMessage(int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
    bool logging() const;
    bool setLogging(bool on);
    bool executeCommand(const QString &command);

    QString valueAsString(const QString &name);
    bool setValueByName(const QString &name, const QString &valueText, std::uint32_t tag);
    std::uint32_t highestAcceptedTag();

    // A request text of the runtime: logged, then its parts applied.
    void applyRequest(const char *text);

    void notifyUpdate(bool fromSim);
    int applyPendingUpdates(double *a, double *b, double *c, double *d);
    bool hasPendingUpdates();

    void startOnce();
    void restart();
    // now: stop on the calling (GUI) thread; otherwise the stop is posted to the window.
    void requestShutdown(bool now);
    void cleanup();
    void setWindow(MainWindow *window);
    // The window is being destroyed: nothing more reaches it.
    void detachWindow();

protected:
    SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Opens the log for appending and writes its opening line; the transport names path and banner.
    bool openLogFile(const char *path, const char *banner);

    std::atomic<MainWindow *> window{nullptr};
    std::atomic<bool> stopping{false};
    Simulation *simulation;
    std::atomic<bool> busyUpdateHandling{false};
    // Guards pendingUpdates, highestTag and the transport's link table.
    std::mutex tableMutex;

private:
    void applyRequestPart(const RequestPart &part);
    bool logFileOpen();

    QMap<QString, PendingUpdate *> pendingUpdates;
    std::atomic<bool> loggingOn{false};
    // Guards logFile, so a close on the GUI thread never meets a write from the simulation thread.
    std::mutex logMutex;
    std::FILE *logFile = nullptr;
    int minLogLevel = LogInformation;
    std::uint32_t highestTag = 0;
    std::atomic<bool> startedFlag{false};
};

// Registers the request handler, the parameter-update and timer callbacks
// with the runtime and the model, and hands hasPendingUpdates to SimThread.
void registerRuntimeCallbacks();

void handleRequest(const char *request);
int hasPendingUpdates();
int updateParameters(void *unused, double *a, double *b, double *c, double *d);
double timerCounter(std::int64_t *stamp, int mode);
