#pragma once

#include "modelrunner.h"
#include "suspendablethread.h"

#include <atomic>

// Runs the whole model run inside the runtime's main call; the runtime calls
// the host back on this thread at every communication point.
class SimThread : public SuspendableThread
{
    Q_OBJECT

public:
    static SimThread *instance();

    void setArguments(int argc, char **argv);
    void setHasUpdatesCallback(HasUpdatesCallback callback);
    void markRunning();
    bool running() const;
    bool succeeded() const;

protected:
    void run() override;

private:
    SimThread();
    ~SimThread() override;

    std::atomic<HasUpdatesCallback> hasUpdatesCallback{nullptr};
    int argc = 0;
    char **argv = nullptr;
    std::atomic<bool> runningFlag{false};
    std::atomic<int> failedFlag{1};
};
