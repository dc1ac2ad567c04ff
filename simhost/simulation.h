#pragma once

#include "modelvectors.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class DDEServer;
class DdeItem;
class DisplayThread;
class MainWindow;
class SimThread;

// Controls the one model run of the program: starts, pauses, resumes, stops
// and rewinds it, paces it against the wall clock with a slowdown factor,
// receives every communication point and hands the runtime's per-thread data
// from the simulation thread to the GUI thread.
class Simulation : public QObject
{
    Q_OBJECT

public:
    enum State { Initial = 0, Running = 1, Paused = 2, Stopped = 3, Finished = 4 };

    static Simulation *instance();

    void setArguments(int argc, char **argv);
    void setWindow(MainWindow *window);

    void play(bool startSuspended);
    void pause();
    void stop();
    void rewind();
    void closeRequested();
    // Greater than 0: wall-clock seconds per simulation second. 0 or less
    // switches pacing off; a factor that is not finite is refused.
    void setSlowdownFactor(double factor);

    void onSimulationStep(double *time, double *v0, double *v5, double *v1, double *v6, double *v2, double *v4,
                          double *v3, int *stopFlag);
    void waitForThreadData();

    State state() const;
    double slowdownFactor() const;
    double simulationTime() const;
    double delayed() const;
    double currentTime() const;
    bool closeAccepted() const;

    // From another thread than the simulation's, the value is read while that
    // thread is at a communication point, waiting for the next one if need be.
    bool getValueByName(const QString &name, double &value);
    // On the simulation thread, at a communication point.
    double valueOf(const DdeItem &item) const;
    void setValue(const PendingUpdate &update);
    void setVectors(double *a, double *b, double *c, double *d);
    DdeItem *createLinkItem(const QString &name, DDEServer *server);
    PendingUpdate *createUpdateItem(const QString &name, double value);

    // Ends the display thread, at the end of the program.
    void shutdown();

public slots:
    void finished();
    void updateRealTime();

private:
    Simulation();

    void paceToRealTime();
    void wakePacing();
    void adoptThreadData();
    bool lookUpVariable(const QString &name, int &typeIx, int &index, int &sign);
    void setRealTime(double time);
    void setSimTime(double time);
    void startThreads(bool startSuspended);
    void setAtPoint(bool at);
    bool readVariable(int typeIx, int index, int sign, double &value) const;

    std::atomic<void *> threadData{nullptr};
    bool threadDataAdopted = false;
    std::atomic<int> currentState{Initial};
    int argc = 0;
    char **argv = nullptr;
    std::atomic<MainWindow *> window{nullptr};
    SimThread *simThread;
    DisplayThread *displayThread;
    std::atomic<double> factor{1.0};
    // The pacing clock: realTime in simulation seconds (negative while pacing
    // is off) and the monotonic stamp of its last update.
    double realTime = 0.0;
    std::int64_t lastWallClockUs = 0;
    std::atomic<double> simTime{0.0};
    QTimer realTimeTimer;
    bool runFinished = false;
    bool firstStepSeen = false;
    bool closeWasAccepted = false;
    std::atomic<double *> vecPs[vectorCount] = {};
    std::condition_variable handOverCondition;
    std::mutex handOverMutex;
    // The first communication point has handed over threadData, which may be null.
    bool threadDataPublished = false;
    // The run had no data at its first point while there was no window to say so.
    bool startTimeErrorPending = false;
    std::atomic<double> startTime{0.0};
    mutable std::mutex clockMutex;
    std::condition_variable pacingCondition;
    std::mutex pacingMutex;
    // The simulation thread is inside a communication point, where the model
    // does not change its vectors; readers on other threads hold pointMutex.
    bool atPoint = false;
    std::mutex pointMutex;
    std::condition_variable pointCondition;
};

// The runtime's step callback: forwards everything to Simulation::onSimulationStep.
void ddeUpdateCallback(double *time, double *v0, double *v5, double *v1, double *v6, double *v2, double *v4,
                       double *v3, int *stopFlag);

// True when the process environment holds an entry for the name.
bool environmentHas(const QString &name);

// Runs the program for its command line and returns the exit code.
int startApplication(int argc, char **argv);
