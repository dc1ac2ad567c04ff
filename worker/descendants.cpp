#include "descendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

// How long to let killed children end before the next sweep.
static const long SWEEP_PAUSE_NS = 5000000;
static const int MAX_PROC_PATH = 64;

// Kills the pids of a space-separated list read in pieces; *pid carries a number cut between two pieces.
static void killListed(const char *text, ssize_t length, pid_t *pid)
{
    ssize_t i;

    for (i = 0; i < length; i++) {
        if (text[i] >= '0' && text[i] <= '9') {
            *pid = *pid * 10 + (text[i] - '0');
            continue;
        }
        if (*pid > 0)
            kill(*pid, SIGKILL);
        *pid = 0;
    }
}

static int appendText(char *path, int used, const char *text)
{
    while (*text != '\0' && used < MAX_PROC_PATH - 1)
        path[used++] = *text++;
    path[used] = '\0';
    return used;
}

// Kills the children of one thread of this process.
static void killChildrenOf(const char *thread)
{
    char path[MAX_PROC_PATH];
    char text[512];
    ssize_t got;
    pid_t pid = 0;
    int used = 0;
    int fd;

    used = appendText(path, used, "/proc/self/task/");
    used = appendText(path, used, thread);
    appendText(path, used, "/children");
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    while ((got = read(fd, text, sizeof(text))) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            killListed(text, got, &pid);
    if (pid > 0)
        kill(pid, SIGKILL);
    close(fd);
}

static void killChildren(void)
{
    char entries[4096];
    const struct dirent64 *entry;
    ssize_t got;
    ssize_t at;
    int fd;

    fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    while ((got = getdents64(fd, entries, sizeof(entries))) > 0) {
        for (at = 0; at < got; at += entry->d_reclen) {
            entry = (const struct dirent64 *)(entries + at);
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                killChildrenOf(entry->d_name);
        }
    }
    close(fd);
}

void endDescendants(void)
{
    const struct timespec pause = {0, SWEEP_PAUSE_NS};
    pid_t ended;

    for (;;) {
        killChildren();
        do {
            ended = waitpid(-1, NULL, WNOHANG);
        } while (ended > 0 || (ended < 0 && errno == EINTR));
        if (ended < 0)
            return;
        nanosleep(&pause, NULL);
    }
}
