#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs kestrand under mpirun on the loopback interface, in its own process group, with sanitizer reports
// written to files in the job's directory and Open MPI's own leaks suppressed.
class MpiJob
{
public:
    MpiJob() = default;
    ~MpiJob();
    MpiJob(const MpiJob &) = delete;
    MpiJob &operator=(const MpiJob &) = delete;

    bool start(int processes, const std::string &directory, int controllerPort);
    // mpirun's exit status, or -1 when it had to be killed after `seconds`.
    int wait(int seconds);
    bool running() const { return pid > 0; }

private:
    void kill();

    pid_t pid = -1;
};

// Processes whose working directory lies in directory (the job's ranks and the models they started).
std::vector<pid_t> processesWorkingIn(const std::string &directory);
// Waits up to `seconds` for the processes working in directory to end; returns those still there.
std::vector<pid_t> awaitProcessesEnded(const std::string &directory, int seconds);
// The kestrand process of `rank` working in directory, told by the rank Open MPI puts in its environment; -1.
pid_t rankProcess(const std::string &directory, int rank);
// Sanitizer report files the job left in directory.
std::vector<std::string> sanitizerReports(const std::string &directory);
