/*
 * Process helpers for the worker tests. forkRetrying tries fork again while it fails with EAGAIN.
 * awaitExit polls a child until a deadline, kills and reaps it if it has not ended, and turns its
 * status into one number. runInPidNamespace and enterProcOfAnotherPidNamespace each fork twice
 * around unshare, because a new PID namespace takes in only the caller's later children, and they
 * report through awaitExit statuses.
 */
#include "forkedrun.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

pid_t forkRetrying(int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t child = fork();
        // Any error other than EAGAIN, or reaching the deadline, returns -1 at once; with seconds
        // 0, fork is tried exactly once.
        if (child >= 0 || errno != EAGAIN || std::chrono::steady_clock::now() >= deadline)
            return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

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
    // A child ended by SIGKILL (9) gives 137, which leaves -1 free to mean the timeout.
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
        // Only this child joins the new namespace, as its PID 1; a -1 from its awaitExit reaches
        // the caller as exit status 255.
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

namespace {

[[noreturn]] void pauseForever()
{
    for (;;)
        pause();
}

// The first process of the other namespace: mounts its /proc, starts the strangers and says so on `ready`.
[[noreturn]] void runOtherNamespace(int strangers, int ready)
{
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        _exit(1);
    for (int i = 0; i < strangers; ++i) {
        const pid_t stranger = fork();
        if (stranger < 0)
            _exit(1);
        if (stranger == 0)
            pauseForever();
    }
    if (write(ready, "r", 1) != 1)
        _exit(1);
    // With no strangers, wait would fail at once, so it pauses instead. Otherwise it exits when a
    // stranger ends, and as PID 1 it takes the rest of the namespace with it.
    if (strangers == 0)
        pauseForever();
    while (wait(nullptr) < 0 && errno == EINTR) {
    }
    _exit(0);
}

} // namespace

pid_t enterProcOfAnotherPidNamespace(int strangers)
{
    int ready[2];
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = fork();
    if (parent == 0) {
        if (unshare(CLONE_NEWPID) != 0)
            _exit(1);
        const pid_t first = fork();
        if (first == 0)
            runOtherNamespace(strangers, ready[1]);
        _exit(first < 0 ? 1 : awaitExit(first, 24 * 3600));
    }
    close(ready[1]);
    char byte = 0;
    // The read sees end of file, not a byte, if every holder of the write end exits first, as
    // happens after a failed mount or fork.
    const bool entered = parent > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!entered && parent > 0) {
        kill(parent, SIGKILL);
        waitpid(parent, nullptr, 0);
    }
    return entered ? parent : -1;
}
