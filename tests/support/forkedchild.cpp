/*
 * Forks a child that writes to a pipe, and reads its first line in the parent.
 */
#include "forkedchild.h"

#include <poll.h>
#include <unistd.h>

std::string forkAndReadReport(const std::function<void(int reportFd)> &child, int timeoutMs, pid_t &pid)
{
    std::string report;
    pid = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return report;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        child(fds[1]);
        // If `child` returns, as after a failed exec, the child ends here with 127.
        _exit(127);
    }
    close(fds[1]);
    struct pollfd ready = {fds[0], POLLIN, 0};
    char c;
    while (pid > 0 && poll(&ready, 1, timeoutMs) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        report.push_back(c);
    close(fds[0]);
    return report;
}
