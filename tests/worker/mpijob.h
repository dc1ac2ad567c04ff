#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs kestrand under mpirun on the loopback interface (or a script that does), in its own process group, with
// sanitizer reports written to files in the job's directory and Open MPI's own leaks suppressed.
class MpiJob
{
public:
    MpiJob() = default;
    ~MpiJob();
    MpiJob(const MpiJob &) = delete;
    MpiJob &operator=(const MpiJob &) = delete;

    // mpirun's standard error goes to errorFile when one is named.
    bool start(int processes, const std::string &directory, int controllerPort, const std::string &errorFile = "",
               const std::string &controllerHost = "127.0.0.1");
    // Runs script with bash -e in directory, as a user who starts a job by hand (as root: Open MPI allowed to run
    // so), its output and errors going to outputFile.
    bool startScript(const std::string &script, const std::string &directory, const std::string &outputFile);
    // mpirun's (or the script's) exit status, or -1 when it had to be killed after `seconds`.
    int wait(int seconds);
    // Sends mpirun SIGTERM, as a user or a batch system stopping the job does.
    void stop();
    bool running() const { return pid > 0; }

private:
    void kill();

    pid_t pid = -1;
};

// Processes whose working directory lies in directory (the job's ranks and the models they started).
std::vector<pid_t> processesWorkingIn(const std::string &directory);
// Waits up to `seconds` for the processes working in directory to end; returns those still there.
std::vector<pid_t> awaitProcessesEnded(const std::string &directory, int seconds);
// Kills, by SIGKILL, every process working in directory: what a failed test left behind.
void killProcessesWorkingIn(const std::string &directory);
// The kestrand process of `rank` working in directory, told by the rank Open MPI puts in its environment; -1.
pid_t rankProcess(const std::string &directory, int rank);
// Sanitizer report files the job left in directory.
std::vector<std::string> sanitizerReports(const std::string &directory);
