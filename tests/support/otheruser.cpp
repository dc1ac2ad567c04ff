/*
 * Runs `part` in a forked child as OtherUser, reads its one-line report into `done`, and keeps the
 * child paused until the destructor kills and reaps it.
 */
#include "otheruser.h"

#include "forkedchild.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

OtherUser::OtherUser(const std::function<bool()> &part, int waitMs)
{
    const std::string answer = forkAndReadReport(
        [&part](int reportFd) {
            // The group is set first, because once setuid gives up root, setgid would no longer be
            // allowed.
            const bool finished = setgid(gid) == 0 && setuid(uid) == 0 && part();
            if (write(reportFd, finished ? "1\n" : "0\n", 2) != 2)
                _exit(1);
            for (;;)
                pause();
        },
        waitMs, pid);
    done = answer == "1";
}

OtherUser::~OtherUser()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}
