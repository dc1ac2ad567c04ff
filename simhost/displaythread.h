#pragma once

#include "suspendablethread.h"

#include <atomic>

class MainWindow;

// Refreshes the shown simulation time and delay every 100 ms. The values
// reach the window as queued signals, so they are shown on the GUI thread and
// dropped once the window is gone.
class DisplayThread : public SuspendableThread
{
    Q_OBJECT

public:
    static DisplayThread *instance();

    // Connects the display to the window; none disconnects it.
    void setWindow(MainWindow *window);
    void setRealTime(double time);
    void setSimTime(double time);
    // One display update at once, on the caller's thread.
    void refresh();
    // Ends the loop and waits for the thread, at the end of the program.
    void finish();

signals:
    void delayChanged(double delay);
    void timeChanged(double time);

protected:
    void run() override;

private:
    DisplayThread();
    ~DisplayThread() override;

    std::atomic<MainWindow *> window{nullptr};
    std::atomic<double> realTime{0.0};
    std::atomic<double> simTime{0.0};
    std::atomic<bool> finishRequested{false};
};
