#pragma once

#include <QEvent>
#include <QString>

#include <atomic>
#include <cstdint>

class MainWindow;

// Events the server posts to the window, handled there on the GUI thread.
constexpr QEvent::Type EventAdvise = QEvent::Type(1000);
constexpr QEvent::Type EventStopServer = QEvent::Type(1001);

// The host's remote-control core as far as the run needs it: the enabled
// switch, the log shown in the window's status bar, the server's lifecycle
// and the callbacks the runtime calls. This build has no transport: no
// service, no links, no log file and no table of waiting values.
class SimServer
{
public:
    enum LogLevel { LogInformation = 1, LogWarning = 2, LogError = 3 };

    static SimServer *instance();
    // False when the environment holds CORVANENODDE; worked out once.
    static bool enabled();
    bool started() const;

    void logMessage(int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
    bool logging() const;
    // Logging to a file needs the transport's log file, which this build lacks.
    bool setLogging(bool on);
    // Without a transport there are no links, so there is no cycle to start.
    void notifyUpdate(bool fromSim);

    void startOnce();
    void restart();
    // now: stop on the calling (GUI) thread; otherwise the stop is posted to the window.
    void requestShutdown(bool now);
    void cleanup();
    void setWindow(MainWindow *window);
    // The window is being destroyed: nothing more reaches it.
    void detachWindow();

private:
    SimServer();

    std::atomic<MainWindow *> window{nullptr};
    std::atomic<bool> stopping{false};
    int minLogLevel = LogInformation;
    std::atomic<bool> startedFlag{false};
};

// Registers the request handler, the parameter-update and timer callbacks
// with the runtime and the model, and hands hasPendingUpdates to SimThread.
void registerRuntimeCallbacks();

void handleRequest(const char *request);
int hasPendingUpdates();
int updateParameters(void *unused, double *a, double *b, double *c, double *d);
double timerCounter(std::int64_t *stamp, int mode);
