#include "modelwatcher.h"

#include "descendants.h"
#include "protocol.h"
#include "rundescription.h"
#include "worklog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

static const char WATCHER_NAME[] = "kestrand-models";
// A request: the directory, the program and its arguments, each ended by a NUL.
static const int MAX_REQUEST_STRINGS = SIMULATOR_ARGUMENTS + 3;
static const int MAX_REQUEST = MAX_REQUEST_STRINGS * MAX_PATH;
static const int START_FAILED_STATUS = 127;
// Signals the watcher ignores, so that those meant for the slave's group or session do not reach the models.
static const int SHIELDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The watcher's answer to a request, once the model has ended or failed to start.
struct ModelEnd {
    int startError;  // errno of the failed start, else 0
    int status;      // the model's wait status
    int allEnded;    // whether everything the model left was ended; else left names what would not end
    struct Leftovers left;
};

static void noteChild(int)
{
}

// In the vforked child: undoes what the watcher changed for itself, then becomes the model.
static void execModel(char *const request[], const sigset_t *mask, volatile int *startError)
{
    size_t i;

    for (i = 0; i < sizeof(SHIELDED_SIGNALS) / sizeof(SHIELDED_SIGNALS[0]); i++)
        signal(SHIELDED_SIGNALS[i], SIG_DFL);
    sigprocmask(SIG_SETMASK, mask, NULL);
    if (chdir(request[0]) == 0)
        execv(request[1], request + 2);
    *startError = errno;
    _exit(START_FAILED_STATUS);
}

// Splits a request into its strings, NULL-terminated. Returns 0, or -1 when it is malformed.
static int splitRequest(char *bytes, ssize_t length, char *strings[])
{
    ssize_t at = 0;
    int count = 0;

    if (length <= 0 || bytes[length - 1] != '\0')
        return -1;
    while (at < length && count < MAX_REQUEST_STRINGS) {
        strings[count++] = bytes + at;
        at += (ssize_t)strlen(bytes + at) + 1;
    }
    strings[count] = NULL;
    return at == length && count >= 3 ? 0 : -1;
}

static void answer(int channel, int startError, int status, int allEnded, const struct Leftovers *left)
{
    struct ModelEnd end;

    memset(&end, 0, sizeof(end));
    end.startError = startError;
    end.status = status;
    end.allEnded = allEnded;
    if (left != NULL)
        end.left = *left;
    send(channel, &end, sizeof(end), MSG_NOSIGNAL);
}

static void answerStart(int channel, int startError)
{
    answer(channel, startError, 0, 1, NULL);
}

// Takes the slave's next request and starts its model. Returns the model, 0 when none was started, or -1 when the
// slave has gone.
static pid_t startRequested(int channel, const sigset_t *mask)
{
    static char bytes[MAX_REQUEST];
    char *strings[MAX_REQUEST_STRINGS + 1];
    volatile int startError = 0;
    ssize_t got;
    pid_t model;

    got = recv(channel, bytes, sizeof(bytes), 0);
    if (got < 0 && errno == EINTR)
        return 0;
    if (got <= 0)
        return -1;
    if (splitRequest(bytes, got, strings) != 0) {
        answerStart(channel, EINVAL);
        return 0;
    }
    // A copying fork of the slave's mappings costs more than the start of the model itself.
    model = vfork();
    if (model < 0) {
        answerStart(channel, errno);
        return 0;
    }
    if (model == 0)
        execModel(strings, mask, &startError);
    if (startError != 0) {
        answerStart(channel, startError);
        return 0;
    }
    return model;
}

// Reaps every child that has ended, the running model and orphans alike. Once the model has ended, ends what it
// left running, so that nothing of this run touches the next one's folder, and answers for it.
static void reapChildren(int channel, pid_t *model)
{
    struct Leftovers left;
    pid_t ended;
    int allEnded;
    int status;

    while ((ended = waitpid(-1, &status, WNOHANG)) > 0 || (ended < 0 && errno == EINTR)) {
        if (ended == *model) {
            allEnded = endDescendants(&left) == 0;
            answer(channel, 0, status, allEnded, &left);
            *model = 0;
        }
    }
}

// In the forked watcher, which may only make async-signal-safe calls: keeps nothing of the slave open but the
// channel, serves the slave's requests one at a time, and ends every descendant once the slave has gone.
[[noreturn]] static void watchSlave(int channel)
{
    struct pollfd watch = {channel, POLLIN, 0};
    struct sigaction childAction;
    struct Leftovers left;
    sigset_t mask;
    sigset_t blocked;
    sigset_t waiting;
    pid_t model = 0;
    pid_t started;
    size_t i;
    int devnull;

    devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0 || dup2(devnull, STDERR_FILENO) < 0 ||
        (channel > STDERR_FILENO + 1 && close_range(STDERR_FILENO + 1, (unsigned)channel - 1, 0) != 0) ||
        close_range((unsigned)channel + 1, UINT_MAX, 0) != 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        _exit(1);
    for (i = 0; i < sizeof(SHIELDED_SIGNALS) / sizeof(SHIELDED_SIGNALS[0]); i++)
        signal(SHIELDED_SIGNALS[i], SIG_IGN);
    prctl(PR_SET_NAME, WATCHER_NAME);
    // SIGCHLD is taken only inside ppoll, so that no end of a child goes unnoticed between two waits.
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    sigprocmask(SIG_BLOCK, &blocked, &mask);
    waiting = mask;
    sigdelset(&waiting, SIGCHLD);
    memset(&childAction, 0, sizeof(childAction));
    childAction.sa_handler = noteChild;
    sigaction(SIGCHLD, &childAction, NULL);
    for (;;) {
        watch.revents = 0;
        if (ppoll(&watch, 1, NULL, &waiting) < 0 && errno != EINTR)
            break;
        reapChildren(channel, &model);
        if (watch.revents == 0)
            continue;
        started = startRequested(channel, &mask);
        if (started < 0)
            break;
        if (started > 0)
            model = started;
    }
    // Nobody is left to hear of what would not end.
    endDescendants(&left);
    _exit(0);
}

int startModelWatcher(struct ModelWatcher *watcher)
{
    int pair[2];
    pid_t pid;

    // Orphans of models whose watcher was killed come back to the slave, which then ends them.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        printError("Slave: prctl(PR_SET_CHILD_SUBREAPER)");
        return -1;
    }
    // Close-on-exec: only the slave and the watcher hold the channel, so it closes when either ends.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        printError("Slave: socketpair");
        return -1;
    }
    pid = fork();
    if (pid < 0) {
        printError("Slave: fork");
        close(pair[0]);
        close(pair[1]);
        return -1;
    }
    if (pid == 0) {
        if (setpgid(0, 0) != 0)
            _exit(1);
        close(pair[0]);
        watchSlave(pair[1]);
    }
    // Set on both sides, so that the group exists before the first model starts.
    if (setpgid(pid, pid) != 0)
        printError("Slave: setpgid");
    if (close(pair[1]) != 0)
        printError("Slave: close");
    watcher->pid = pid;
    watcher->channel = pair[0];
    return 0;
}

// Packs dir, program and argv into one request. Returns its length, or -1 when it does not fit.
static int packRequest(char *request, const char *dir, const char *program, char *const argv[])
{
    const char *strings[MAX_REQUEST_STRINGS];
    size_t length = 0;
    size_t size;
    int count = 0;
    int i;

    strings[count++] = dir;
    strings[count++] = program;
    for (i = 0; argv[i] != NULL; i++) {
        if (count == MAX_REQUEST_STRINGS)
            return -1;
        strings[count++] = argv[i];
    }
    for (i = 0; i < count; i++) {
        size = strlen(strings[i]) + 1;
        if (length + size > (size_t)MAX_REQUEST)
            return -1;
        memcpy(request + length, strings[i], size);
        length += size;
    }
    return (int)length;
}

// The watcher keeps the directory it was started in; a relative dir is taken from the slave's. Returns 0, or -1.
static int absoluteDirectory(char *where, const char *dir)
{
    size_t used;

    if (dir[0] == '/')
        return snprintf(where, MAX_PATH, "%s", dir) < MAX_PATH ? 0 : -1;
    if (getcwd(where, MAX_PATH) == NULL)
        return -1;
    used = strlen(where);
    return snprintf(where + used, MAX_PATH - used, "/%s", dir) < (int)(MAX_PATH - used) ? 0 : -1;
}

static void logLeftovers(const struct Leftovers *left)
{
    char line[64 + MAX_LEFTOVERS_NAMED * 12];
    size_t used;
    int i;

    if (left->count == 0 && left->unlisted == PROC_OF_OTHER_NAMESPACE) {
        snprintf(line, sizeof(line),
                 "Slave: Processes of the run are left that cannot be listed: /proc names process %d as %d, "
                 "so it belongs to another PID namespace.",
                 (int)left->self, (int)left->procSelf);
        printTime(line);
        return;
    }
    if (left->count == 0 && left->unlisted == PROC_UNPROVEN) {
        snprintf(line, sizeof(line),
                 "Slave: Processes of the run are left unsignalled: /proc does not show that it belongs to the PID "
                 "namespace of process %d.",
                 (int)left->self);
        printTime(line);
        return;
    }
    if (left->count == 0) {
        printTime("Slave: Processes of the run are left that cannot be listed.");
        return;
    }
    used = (size_t)snprintf(line, sizeof(line), "Slave: Processes of the run would not end:");
    for (i = 0; i < left->count && used < sizeof(line); i++)
        used += (size_t)snprintf(line + used, sizeof(line) - used, " %d", (int)left->pids[i]);
    printTime(line);
}

// The watcher has gone: whatever it ran has come back to the slave, which ends it.
static int loseWatcher(struct ModelWatcher *watcher)
{
    struct Leftovers left;

    printTime("Slave: The model watcher has gone; ending its models.");
    if (close(watcher->channel) != 0)
        printError("Slave: close");
    if (endDescendants(&left) != 0)
        logLeftovers(&left);
    watcher->pid = -1;
    watcher->channel = -1;
    return MODEL_LOST;
}

int runWatched(struct ModelWatcher *watcher, const char *dir, const char *program, char *const argv[], int *status)
{
    static char request[MAX_REQUEST];
    char where[MAX_PATH];
    struct ModelEnd end;
    ssize_t got;
    int length;

    if (watcher->pid < 0 && startModelWatcher(watcher) != 0)
        return MODEL_LOST;
    length = absoluteDirectory(where, dir) != 0 ? -1 : packRequest(request, where, program, argv);
    if (length < 0) {
        errno = ENAMETOOLONG;
        return MODEL_NOT_STARTED;
    }
    if (send(watcher->channel, request, (size_t)length, MSG_NOSIGNAL) != length)
        return loseWatcher(watcher);
    do {
        got = recv(watcher->channel, &end, sizeof(end), 0);
    } while (got < 0 && errno == EINTR);
    if (got != (ssize_t)sizeof(end))
        return loseWatcher(watcher);
    if (end.startError != 0) {
        errno = end.startError;
        return MODEL_NOT_STARTED;
    }
    if (!end.allEnded)
        logLeftovers(&end.left);
    *status = end.status;
    return MODEL_ENDED;
}
