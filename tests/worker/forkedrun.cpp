#include "forkedrun.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

int awaitExit(pid_t pid, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runInPidNamespace(const std::function<void()> &first, int seconds)
{
    const pid_t outer = fork();
    if (outer < 0)
        return NO_PID_NAMESPACE;
    if (outer == 0) {
        if (unshare(CLONE_NEWPID) != 0)
            _exit(NO_PID_NAMESPACE);
        const pid_t inner = fork();
        if (inner == 0) {
            first();
            _exit(1);
        }
        // When the first process ends, the kernel ends the rest of its namespace.
        _exit(inner < 0 ? NO_PID_NAMESPACE : awaitExit(inner, seconds));
    }
    return awaitExit(outer, seconds);
}
