/*
 * Holds the single model thread. Arguments and the callback are stored before the start, run hands
 * them to runModel, and atomic flags report the outcome to other threads.
 */
#include "simthread.h"

#include <new>

SimThread *SimThread::instance()
{
    static SimThread *const thread = new SimThread;
    return thread;
}

SimThread::SimThread() = default;

SimThread::~SimThread() = default;

void SimThread::setArguments(int count, char **arguments)
{
    argc = count;
    argv = arguments;
}

void SimThread::setHasUpdatesCallback(HasUpdatesCallback callback)
{
    hasUpdatesCallback.store(callback);
}

void SimThread::markRunning()
{
    runningFlag.store(true);
}

bool SimThread::running() const
{
    return runningFlag.load();
}

bool SimThread::succeeded() const
{
    // failedFlag starts at 1, so a thread that never ran counts as failed.
    return failedFlag.load() == 0;
}

void SimThread::run()
{
    // A negative count gives no array and counts as a failed run.
    char **arguments = argc >= 0 ? new (std::nothrow) char *[std::size_t(argc) + 1] : nullptr;
    if (!arguments) {
        failedFlag.store(1);
        runningFlag.store(false);
        return;
    }
    for (int i = 0; i < argc; ++i)
        arguments[i] = argv[i];
    arguments[argc] = nullptr;
    failedFlag.store(runModel(argc, arguments, hasUpdatesCallback.load()) ? 0 : 1);
    delete[] arguments;
    // Cleared after the result is stored, so a reader that sees the run over also sees its
    // outcome.
    runningFlag.store(false);
}
