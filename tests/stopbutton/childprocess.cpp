/*
 * Starts a program in a forked child and watches it from the parent. The child redirects standard
 * error if asked, moves to the directory and optionally removes it. It then sets DISPLAY and the
 * extra environment and calls execv. Setup failures exit with 126 and a failed exec with 127.
 * running() reaps the child without blocking and keeps its exit code; after that it answers false
 * without calling waitpid again. The destructor kills and reaps a child that is still running, and
 * waitUntil polls a condition every 5 ms.
 */
#include "childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const Options &options)
{
    // The pointers are taken before the fork and point into the caller's strings, so the child
    // uses them as they are.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid = fork();
    // The parent returns here, and so does a failed fork, leaving pid at -1, for which running()
    // answers false.
    if (pid != 0)
        return;
    if (!options.errorFile.empty()) {
        const int fd = open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            _exit(126);
        close(fd);
    }
    if (chdir(options.directory.c_str()) != 0)
        _exit(126);
    // The directory is removed after the child has moved into it, so the program runs in a
    // directory that no longer exists.
    if (options.removeDirectoryFirst && rmdir(options.directory.c_str()) != 0)
        _exit(126);
    if (options.display.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", options.display.c_str(), 1);
    for (const auto &[name, value] : options.environment)
        setenv(name.c_str(), value.c_str(), 1);
    // args[0] is used as the path; execv does no PATH search.
    execv(args[0], args.data());
    _exit(127);
}

ChildProcess::~ChildProcess()
{
    if (pid > 0 && running()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool ChildProcess::running()
{
    // Once an exit code is kept, the child has already been reaped.
    if (status || pid <= 0)
        return false;
    int s = 0;
    if (waitpid(pid, &s, WNOHANG) != pid)
        return true;
    // A child ended by a signal is recorded as -1.
    status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return false;
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout)
{
    // Returns an empty optional if the child still runs at the deadline.
    waitUntil([this] { return !running(); }, timeout);
    return status;
}

bool waitUntil(const std::function<bool()> &cond, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so a zero timeout still checks it once.
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
