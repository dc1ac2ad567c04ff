#pragma once

#include <QThread>

#include <condition_variable>
#include <mutex>

// A thread that can be asked to wait at a suspend point of its own choosing.
class SuspendableThread : public QThread
{
    Q_OBJECT

public:
    // Asks the thread to wait at its next suspend point; does not wait for it.
    void requestSuspend();
    // Withdraws the request and wakes the thread if it waits.
    void resume();
    // Called on the thread itself: returns at once unless a suspend is
    // requested, else blocks until resume().
    void suspendPoint();

protected:
    explicit SuspendableThread(QObject *parent = nullptr);

private:
    std::condition_variable suspendCondition;
    std::mutex suspendMutex;
    bool suspendRequested = false;
};
