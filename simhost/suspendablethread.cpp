/*
 * Lets other threads make this thread wait: requestSuspend sets a flag under suspendMutex,
 * suspendPoint blocks while it is set, and resume clears it and wakes every waiter.
 */
#include "suspendablethread.h"

SuspendableThread::SuspendableThread(QObject *parent) : QThread(parent)
{
}

void SuspendableThread::requestSuspend()
{
    const std::lock_guard<std::mutex> lock(suspendMutex);
    suspendRequested = true;
}

void SuspendableThread::resume()
{
    {
        const std::lock_guard<std::mutex> lock(suspendMutex);
        suspendRequested = false;
    }
    suspendCondition.notify_all();
}

void SuspendableThread::suspendPoint()
{
    std::unique_lock<std::mutex> lock(suspendMutex);
    suspendCondition.wait(lock, [this] { return !suspendRequested; });
}
