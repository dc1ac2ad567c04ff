#include "descendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

// How long to let signalled children end before the next sweep.
static const long SWEEP_PAUSE_NS = 5000000;
// Time to clean up on SIGTERM before SIGKILL follows.
static const long TERM_GRACE_MS = 1000;
// After this, what is left cannot end (uninterruptible sleep) and is given up.
static const long END_BOUND_MS = 10000;
static const int MAX_PROC_PATH = 64;
static const int MAX_STAT = 512;
// Room for this many pids at first; a list doubles when it is full.
static const size_t FIRST_CAPACITY = 1024;

// Lists live in memory mapped for them, as a forked child of a multi-threaded process may not allocate.
struct ChildList {
    pid_t *pids;
    size_t count;
    size_t capacity;
};

// A child sent SIGTERM, and when, in milliseconds since the ending began.
struct Signalled {
    pid_t pid;
    long termAtMs;
};

// Sorted by pid.
struct SignalledList {
    struct Signalled *entries;
    size_t count;
    size_t capacity;
};

// Doubles the room of a list of items of itemSize bytes. Returns 0, or -1 when no more memory can be mapped.
static int growMapping(void **items, size_t *capacity, size_t itemSize)
{
    size_t grown = *capacity == 0 ? FIRST_CAPACITY : *capacity * 2;
    void *moved;

    if (*capacity == 0)
        moved = mmap(NULL, grown * itemSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    else
        moved = mremap(*items, *capacity * itemSize, grown * itemSize, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return -1;
    *items = moved;
    *capacity = grown;
    return 0;
}

static void freeMapping(void *items, size_t capacity, size_t itemSize)
{
    if (capacity > 0)
        munmap(items, capacity * itemSize);
}

static int growList(struct ChildList *list)
{
    void *items = list->pids;
    int grown = growMapping(&items, &list->capacity, sizeof(pid_t));

    list->pids = (pid_t *)items;
    return grown;
}

static int growSignalled(struct SignalledList *list)
{
    void *items = list->entries;
    int grown = growMapping(&items, &list->capacity, sizeof(struct Signalled));

    list->entries = (struct Signalled *)items;
    return grown;
}

// A child that does not fit is listed once others have ended and been reaped.
static void addChild(struct ChildList *list, pid_t pid)
{
    if (pid <= 0 || (list->count == list->capacity && growList(list) != 0))
        return;
    list->pids[list->count++] = pid;
}

static int appendText(char *path, int used, const char *text)
{
    while (*text != '\0' && used < MAX_PROC_PATH - 1)
        path[used++] = *text++;
    path[used] = '\0';
    return used;
}

static int isNumber(const char *name)
{
    if (*name == '\0')
        return 0;
    for (; *name != '\0'; name++)
        if (*name < '0' || *name > '9')
            return 0;
    return 1;
}

// Adds the pids of a space-separated list read in pieces; *pid carries a number cut between two pieces.
static void addListed(const char *text, ssize_t length, pid_t *pid, struct ChildList *list)
{
    ssize_t i;

    for (i = 0; i < length; i++) {
        if (text[i] >= '0' && text[i] <= '9') {
            *pid = *pid * 10 + (text[i] - '0');
            continue;
        }
        addChild(list, *pid);
        *pid = 0;
    }
}

// Lists the children of one thread of this process. Returns 0, or -1 when the kernel keeps no such list.
static int listChildrenOf(const char *thread, struct ChildList *list)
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
        return -1;
    while ((got = read(fd, text, sizeof(text))) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            addListed(text, got, &pid, list);
    addChild(list, pid);
    close(fd);
    return 0;
}

// Calls visit for each numeric entry of a /proc directory. Returns how many there were, or -1 when it cannot be
// read or a visit failed.
static int forEachNumbered(const char *directory, int (*visit)(const char *, struct ChildList *),
                           struct ChildList *list)
{
    char entries[4096];
    const struct dirent64 *entry;
    ssize_t got;
    ssize_t at;
    int visited = 0;
    int failed = 0;
    int fd;

    fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (!failed && (got = getdents64(fd, entries, sizeof(entries))) > 0) {
        for (at = 0; at < got && !failed; at += entry->d_reclen) {
            entry = (const struct dirent64 *)(entries + at);
            if (!isNumber(entry->d_name))
                continue;
            visited++;
            if (visit(entry->d_name, list) != 0)
                failed = 1;
        }
    }
    close(fd);
    return failed ? -1 : visited;
}

// The parent of a process, from the fields after the last ')' of its stat line; -1 when it has gone.
static pid_t parentOf(const char *process)
{
    char path[MAX_PROC_PATH];
    char stat[MAX_STAT];
    const char *field = NULL;
    pid_t parent = 0;
    ssize_t got;
    ssize_t i;
    int used;
    int fd;

    used = appendText(path, 0, "/proc/");
    used = appendText(path, used, process);
    appendText(path, used, "/stat");
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    do {
        got = read(fd, stat, sizeof(stat));
    } while (got < 0 && errno == EINTR);
    close(fd);
    for (i = 0; i < got; i++)
        if (stat[i] == ')')
            field = stat + i;
    // ") S 1234 ": the state, then the parent.
    if (field == NULL || field + 4 >= stat + got)
        return -1;
    for (field += 4; field < stat + got && *field >= '0' && *field <= '9'; field++)
        parent = parent * 10 + (*field - '0');
    return parent;
}

static pid_t numberOf(const char *name)
{
    pid_t number = 0;

    for (; *name != '\0'; name++)
        number = number * 10 + (*name - '0');
    return number;
}

// The process table is in this process's PID namespace: endDescendants makes sure of it.
static int addIfChild(const char *process, struct ChildList *list)
{
    if (parentOf(process) == getpid())
        addChild(list, numberOf(process));
    return 0;
}

static void listChildren(struct ChildList *list)
{
    list->count = 0;
    // Every process has a thread: none seen means the task list cannot be read.
    if (forEachNumbered("/proc/self/task", listChildrenOf, list) > 0)
        return;
    // Kernels built without the children lists: every process names its parent.
    list->count = 0;
    forEachNumbered("/proc", addIfChild, list);
}

// Where pid is, or belongs, in the sorted list.
static size_t positionOf(const struct SignalledList *list, pid_t pid)
{
    size_t low = 0;
    size_t high = list->count;
    size_t middle;

    while (low < high) {
        middle = low + (high - low) / 2;
        if (list->entries[middle].pid < pid)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The entry of pid, or NULL.
static struct Signalled *findSignalled(struct SignalledList *list, pid_t pid)
{
    size_t at = positionOf(list, pid);

    return at < list->count && list->entries[at].pid == pid ? list->entries + at : NULL;
}

// Records pid as sent SIGTERM now. Returns 0, or -1 when it does not fit.
static int addSignalled(struct SignalledList *list, pid_t pid, long nowMs)
{
    size_t at = positionOf(list, pid);

    if (list->count == list->capacity && growSignalled(list) != 0)
        return -1;
    memmove(list->entries + at + 1, list->entries + at, (list->count - at) * sizeof(struct Signalled));
    list->entries[at].pid = pid;
    list->entries[at].termAtMs = nowMs;
    list->count++;
    return 0;
}

// A reaped child's pid may come back as another process, which is owed a SIGTERM of its own.
static void forgetSignalled(struct SignalledList *list, pid_t pid)
{
    struct Signalled *entry = findSignalled(list, pid);

    if (entry == NULL)
        return;
    memmove(entry, entry + 1, (size_t)(list->entries + list->count - (entry + 1)) * sizeof(struct Signalled));
    list->count--;
}

// Reaps every child that has ended. Returns 1 when no child is left.
static int reapEnded(struct SignalledList *signalled)
{
    pid_t ended;

    do {
        ended = waitpid(-1, NULL, WNOHANG);
        if (ended > 0)
            forgetSignalled(signalled, ended);
    } while (ended > 0 || (ended < 0 && errno == EINTR));
    return ended < 0 ? 1 : 0;
}

static long millisecondsSince(const struct timespec *start)
{
    struct timespec now;

    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return END_BOUND_MS;
    return (long)(now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

// Each child gets SIGTERM once, when it is first seen, whenever that is: one that a descendant forked late, or an
// orphan that came back after its parent was killed, too. SIGKILL follows only a full grace after a child's own
// SIGTERM, timed as it is sent, so one signalled late in a long sweep of many is given the same time as the first.
// A handler of SIGTERM is not to be interrupted by another. A child that cannot be recorded as signalled gets
// none, and SIGKILL once the grace has passed since the ending began.
static void signalChildren(const struct ChildList *children, struct SignalledList *signalled,
                           const struct timespec *start)
{
    const struct Signalled *entry;
    long nowMs;
    pid_t pid;
    size_t i;

    for (i = 0; i < children->count; i++) {
        pid = children->pids[i];
        entry = findSignalled(signalled, pid);
        nowMs = millisecondsSince(start);
        if (entry == NULL && addSignalled(signalled, pid, nowMs) == 0)
            kill(pid, SIGTERM);
        else if (nowMs - (entry != NULL ? entry->termAtMs : 0) >= TERM_GRACE_MS)
            kill(pid, SIGKILL);
    }
}

static void noteLeftovers(const struct ChildList *children, struct Leftovers *left)
{
    int i;

    left->count = children->count < MAX_LEFTOVERS_NAMED ? (int)children->count : MAX_LEFTOVERS_NAMED;
    for (i = 0; i < left->count; i++)
        left->pids[i] = children->pids[i];
    if (left->count == 0)
        left->unlisted = PROC_UNREADABLE;
}

// Reads the status line "NSpid:\t12\t1" in pieces, as a status file may be long before it (many groups).
struct NSpidScan {
    size_t matched;  // characters of "NSpid:" that the current line begins with, or NOT_NSPID
    int inLine;
    int done;
    int count;       // pids in the line so far
    pid_t first;
    pid_t number;
    int inNumber;
};

static const char NSPID[] = "NSpid:";
static const size_t NOT_NSPID = sizeof(NSPID);

static void endNumber(struct NSpidScan *scan)
{
    if (scan->inNumber && scan->count++ == 0)
        scan->first = scan->number;
    scan->number = 0;
    scan->inNumber = 0;
}

static void scanNSpid(struct NSpidScan *scan, const char *text, ssize_t length)
{
    ssize_t i;

    for (i = 0; i < length && !scan->done; i++) {
        if (scan->inLine) {
            if (text[i] >= '0' && text[i] <= '9') {
                scan->number = scan->number * 10 + (text[i] - '0');
                scan->inNumber = 1;
                continue;
            }
            endNumber(scan);
            scan->done = text[i] == '\n';
        } else if (text[i] == '\n') {
            scan->matched = 0;
        } else if (scan->matched < sizeof(NSPID) - 1 && text[i] == NSPID[scan->matched]) {
            scan->inLine = ++scan->matched == sizeof(NSPID) - 1;
        } else {
            scan->matched = NOT_NSPID;
        }
    }
}

// Whether /proc is of this process's own PID namespace, the only proof that its pids mean the processes that
// kill() reaches. Its status line NSpid gives this process's pid in each namespace from the /proc's own down to
// this process's: one pid, getpid(), only under its own. Under a /proc of a namespace this process is not in (a
// container's, entered with nsenter --mount) there is no /proc/self at all, and without the line no proof.
static int procIsOurs(struct Leftovers *left)
{
    struct NSpidScan scan = {0, 0, 0, 0, 0, 0, 0};
    char text[512];
    ssize_t got;
    int fd;

    left->self = getpid();
    left->procSelf = 0;
    fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    while (!scan.done && ((got = read(fd, text, sizeof(text))) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0)
            scanNSpid(&scan, text, got);
    close(fd);
    if (scan.inLine)
        endNumber(&scan);
    left->procSelf = scan.first;
    return scan.count == 1 && scan.first == left->self;
}

// Signals the children, sweep after sweep, until none is left or the bound has passed. Returns 0 or -1.
static int sweep(struct ChildList *children, struct SignalledList *signalled, struct Leftovers *left)
{
    const struct timespec pause = {0, SWEEP_PAUSE_NS};
    struct timespec start;
    long elapsed;

    if (clock_gettime(CLOCK_MONOTONIC, &start) != 0)
        start.tv_sec = start.tv_nsec = 0;
    for (;;) {
        if (reapEnded(signalled))
            return 0;
        listChildren(children);
        elapsed = millisecondsSince(&start);
        if (elapsed >= END_BOUND_MS) {
            noteLeftovers(children, left);
            return -1;
        }
        signalChildren(children, signalled, &start);
        nanosleep(&pause, NULL);
    }
}

int endDescendants(struct Leftovers *left)
{
    struct ChildList children = {NULL, 0, 0};
    struct SignalledList signalled = {NULL, 0, 0};
    int ended;

    left->count = 0;
    left->unlisted = 0;
    if (reapEnded(&signalled))
        return 0;
    if (!procIsOurs(left)) {
        left->unlisted = left->procSelf > 0 ? PROC_OF_OTHER_NAMESPACE : PROC_UNPROVEN;
        return -1;
    }
    ended = sweep(&children, &signalled, left);
    freeMapping(children.pids, children.capacity, sizeof(pid_t));
    freeMapping(signalled.entries, signalled.capacity, sizeof(struct Signalled));
    return ended;
}
