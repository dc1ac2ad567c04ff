/*
 * Runs one process-wide thread that, every 100 ms until finish(), reads the simulation and real
 * times that setSimTime and setRealTime store atomically from other threads. It emits them to the
 * window as queued signals. setWindow swaps the target atomically and moves the connections.
 */
#include "displaythread.h"

#include "mainwindow.h"

namespace {

constexpr unsigned long refreshIntervalMs = 100;

} // namespace

DisplayThread *DisplayThread::instance()
{
    // Created on first use and never deleted.
    static DisplayThread *const thread = new DisplayThread;
    return thread;
}

DisplayThread::DisplayThread() = default;

DisplayThread::~DisplayThread() = default;

void DisplayThread::setWindow(MainWindow *newWindow)
{
    if (MainWindow *old = window.exchange(newWindow))
        disconnect(this, nullptr, old, nullptr);
    if (!newWindow)
        return;
    connect(this, &DisplayThread::delayChanged, newWindow, &MainWindow::setDelayedText, Qt::QueuedConnection);
    connect(this, &DisplayThread::timeChanged, newWindow, &MainWindow::setTimeText, Qt::QueuedConnection);
}

void DisplayThread::setRealTime(double time)
{
    realTime.store(time);
}

void DisplayThread::setSimTime(double time)
{
    simTime.store(time);
}

void DisplayThread::refresh()
{
    if (!window.load())
        return;
    const double sim = simTime.load();
    const double real = realTime.load();
    // A negative real time leaves the delay unshown; real 12.5 with sim 10 gives a delay of 2.5.
    if (real >= 0)
        emit delayChanged(real - sim);
    emit timeChanged(sim);
}

void DisplayThread::finish()
{
    finishRequested.store(true);
    resume();
    wait();
    // The flag is reset after the wait, so the loop could run again on a later start.
    finishRequested.store(false);
}

void DisplayThread::run()
{
    while (!finishRequested.load()) {
        refresh();
        suspendPoint();
        msleep(refreshIntervalMs);
    }
}
