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

// Pids in memory mapped for the list, as a forked child of a multi-threaded process may not allocate.
struct ChildList {
    pid_t *pids;
    size_t count;
    size_t capacity;
};

// Returns 0, or -1 when no more memory can be mapped.
static int growList(struct ChildList *list)
{
    size_t capacity = list->capacity == 0 ? FIRST_CAPACITY : list->capacity * 2;
    void *pids;

    if (list->capacity == 0)
        pids = mmap(NULL, capacity * sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    else
        pids = mremap(list->pids, list->capacity * sizeof(pid_t), capacity * sizeof(pid_t), MREMAP_MAYMOVE);
    if (pids == MAP_FAILED)
        return -1;
    list->pids = (pid_t *)pids;
    list->capacity = capacity;
    return 0;
}

static void freeList(struct ChildList *list)
{
    if (list->capacity > 0)
        munmap(list->pids, list->capacity * sizeof(pid_t));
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

// Reaps every child that has ended. Returns 1 when no child is left.
static int reapEnded(void)
{
    pid_t ended;

    do {
        ended = waitpid(-1, NULL, WNOHANG);
    } while (ended > 0 || (ended < 0 && errno == EINTR));
    return ended < 0 ? 1 : 0;
}

// Where pid is, or belongs, in the sorted list.
static size_t positionOf(const struct ChildList *list, pid_t pid)
{
    size_t low = 0;
    size_t high = list->count;
    size_t middle;

    while (low < high) {
        middle = low + (high - low) / 2;
        if (list->pids[middle] < pid)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Puts pid into the sorted list. Returns 1 when it was added, 0 when it was there already or does not fit.
static int addNew(struct ChildList *sorted, pid_t pid)
{
    size_t at = positionOf(sorted, pid);

    if (at < sorted->count && sorted->pids[at] == pid)
        return 0;
    if (sorted->count == sorted->capacity && growList(sorted) != 0)
        return 0;
    memmove(sorted->pids + at + 1, sorted->pids + at, (sorted->count - at) * sizeof(pid_t));
    sorted->pids[at] = pid;
    sorted->count++;
    return 1;
}

// Sends SIGTERM once to each child; a handler of it is not to be interrupted by another. A child that cannot be
// recorded as signalled gets none, and SIGKILL after the grace.
static void terminateNew(const struct ChildList *children, struct ChildList *terminated)
{
    size_t i;

    for (i = 0; i < children->count; i++)
        if (addNew(terminated, children->pids[i]))
            kill(children->pids[i], SIGTERM);
}

static void killAll(const struct ChildList *children)
{
    size_t i;

    for (i = 0; i < children->count; i++)
        kill(children->pids[i], SIGKILL);
}

static long millisecondsSince(const struct timespec *start)
{
    struct timespec now;

    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return END_BOUND_MS;
    return (long)(now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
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
static int sweep(struct ChildList *children, struct ChildList *terminated, struct Leftovers *left)
{
    const struct timespec pause = {0, SWEEP_PAUSE_NS};
    struct timespec start;
    long elapsed;

    if (clock_gettime(CLOCK_MONOTONIC, &start) != 0)
        start.tv_sec = start.tv_nsec = 0;
    for (;;) {
        if (reapEnded())
            return 0;
        listChildren(children);
        elapsed = millisecondsSince(&start);
        if (elapsed >= END_BOUND_MS) {
            noteLeftovers(children, left);
            return -1;
        }
        if (elapsed < TERM_GRACE_MS)
            terminateNew(children, terminated);
        else
            killAll(children);
        nanosleep(&pause, NULL);
    }
}

int endDescendants(struct Leftovers *left)
{
    struct ChildList children = {NULL, 0, 0};
    struct ChildList terminated = {NULL, 0, 0};
    int ended;

    left->count = 0;
    left->unlisted = 0;
    if (reapEnded())
        return 0;
    if (!procIsOurs(left)) {
        left->unlisted = left->procSelf > 0 ? PROC_OF_OTHER_NAMESPACE : PROC_UNPROVEN;
        return -1;
    }
    ended = sweep(&children, &terminated, left);
    freeList(&children);
    freeList(&terminated);
    return ended;
}
