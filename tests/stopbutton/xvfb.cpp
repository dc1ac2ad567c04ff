/*
 * Runs a private Xvfb whose chosen display number comes back over a pipe through -displayfd, and
 * ends it with SIGTERM, then SIGKILL.
 */
#include "xvfb.h"

#include "childprocess.h"
#include "forkedchild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Xvfb compiles its keymap at start, which takes long on a loaded machine.
const int startTimeoutMs = 120000;

}

Xvfb::Xvfb()
{
    // Empty when Xvfb could not be run or wrote no line before the timeout; name then stays empty.
    const std::string number = forkAndReadReport(
        [](int reportFd) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            std::string fd = std::to_string(reportFd);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", static_cast<char *>(nullptr));
        },
        startTimeoutMs, pid);
    if (!number.empty())
        name = ":" + number;
}

Xvfb::~Xvfb()
{
    stop();
}

void Xvfb::stop()
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!waitUntil([this] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Makes a later stop, such as the destructor's after an explicit one, return at once.
    pid = -1;
}
