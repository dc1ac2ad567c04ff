#include "modelgroup.h"

#include "worklog.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>

static const char WATCHER_NAME[] = "kestrand-models";

// In the forked watcher, which may only make async-signal-safe calls: keeps nothing of the slave open but the
// pipe, so that the slave's connections close with the slave, then waits for the slave's end.
[[noreturn]] static void watchSlave(int slaveAlive)
{
    char byte;
    ssize_t got;

    if (dup2(slaveAlive, STDIN_FILENO) < 0 || close_range(STDIN_FILENO + 1, UINT_MAX, 0) != 0)
        kill(0, SIGKILL);
    // Signals meant for the slave's own group or session do not reach the models past the watcher.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    prctl(PR_SET_NAME, WATCHER_NAME);
    do {
        got = read(STDIN_FILENO, &byte, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
    kill(0, SIGKILL);
    _exit(0);
}

pid_t startModelGroup(void)
{
    int slaveAlive[2];
    pid_t watcher;

    // Close-on-exec: a model that held the writing end would keep its own group alive.
    if (pipe2(slaveAlive, O_CLOEXEC) != 0) {
        printError("Slave: pipe2");
        return -1;
    }
    watcher = fork();
    if (watcher < 0) {
        printError("Slave: fork");
        close(slaveAlive[0]);
        close(slaveAlive[1]);
        return -1;
    }
    if (watcher == 0) {
        if (setpgid(0, 0) != 0)
            _exit(1);
        watchSlave(slaveAlive[0]);
    }
    // Set on both sides, so that the group exists before the first model joins it.
    if (setpgid(watcher, watcher) != 0) {
        printError("Slave: setpgid");
        close(slaveAlive[0]);
        close(slaveAlive[1]);
        return -1;
    }
    if (close(slaveAlive[0]) != 0)
        printError("Slave: close");
    // The writing end stays open, unused, for the rest of the slave's life.
    return watcher;
}
