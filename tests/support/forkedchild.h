#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

// Forks a child that runs `child` with the writing end of a pipe and ends
// when it returns. The parent gets the child's process id in `pid` (-1 when
// there is no child) and the first line the child writes to the pipe,
// without its newline; without a newline, what came before the pipe closed
// or `timeoutMs` passed with no further byte.
std::string forkAndReadReport(const std::function<void(int reportFd)> &child, int timeoutMs, pid_t &pid);
