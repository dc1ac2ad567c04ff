#include "worklog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

int procnum = -1;
int numprocesses = 0;

// The first line written while the rank is known starts the log afresh.
static int logStarted;

enum { ENDING_SIGNAL_COUNT = 3 };
static const int ENDING_SIGNALS[ENDING_SIGNAL_COUNT] = {SIGTERM, SIGINT, SIGHUP};
static const int MAX_ENDING_LINE = 96;

// Prepared ahead, as a signal handler may not format or allocate: the log's path and each signal's line.
static struct {
    char path[64];
    char lines[ENDING_SIGNAL_COUNT][MAX_ENDING_LINE];
    struct sigaction previous[ENDING_SIGNAL_COUNT];
} ending;

double time_sec(void)
{
    struct timespec now;

    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0.0;
    return (double)now.tv_sec + (double)(now.tv_nsec / 1000000) / 1000.0;
}

void printTime(const char *message)
{
    char path[64];
    const char *mode = "a";
    FILE *log;

    if (procnum >= 0) {
        snprintf(path, sizeof(path), "TimeInfo%d.txt", procnum);
        if (!logStarted)
            mode = "w";
        logStarted = 1;
    } else {
        snprintf(path, sizeof(path), "TimeInfo.txt");
    }
    log = fopen(path, mode);
    if (log == NULL)
        return;
    fprintf(log, "%0.3f %s\n", time_sec(), message);
    fclose(log);
}

void printError(const char *operation)
{
    char line[512];

    snprintf(line, sizeof(line), "%s: %s", operation, strerror(errno));
    printTime(line);
}

void printFailure(const char *message)
{
    printTime(message);
    fprintf(stderr, "kestrand (rank %d): %s\n", procnum, message);
}

int FileExists(const char *path)
{
    struct stat status;

    return stat(path, &status) == 0 ? 1 : 0;
}

// Writes the decimal digits of value, at least minimum of them, ending at end. Returns where they start.
static char *digitsBefore(char *end, long value, int minimum)
{
    int written = 0;

    do {
        *--end = (char)('0' + value % 10);
        value /= 10;
        written++;
    } while (value > 0 || written < minimum);
    return end;
}

// The time as printTime writes it, "%0.3f ", put together by hand.
static size_t formatNow(char *into)
{
    char digits[40];
    char *end = digits + sizeof(digits);
    char *start;
    struct timespec now;
    size_t length;

    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        now.tv_sec = now.tv_nsec = 0;
    *--end = ' ';
    start = digitsBefore(end, now.tv_nsec / 1000000, 3);
    *--start = '.';
    start = digitsBefore(start, (long)now.tv_sec, 1);
    length = (size_t)(digits + sizeof(digits) - start);
    memcpy(into, start, length);
    return length;
}

static void logEndingSignal(int signal)
{
    char line[40 + MAX_ENDING_LINE];
    int saved = errno;
    ssize_t written = 0;
    size_t length;
    int which;
    int fd;

    for (which = 0; which < ENDING_SIGNAL_COUNT - 1 && ENDING_SIGNALS[which] != signal; which++)
        continue;
    length = formatNow(line);
    memcpy(line + length, ending.lines[which], strlen(ending.lines[which]));
    length += strlen(ending.lines[which]);
    // A line that cannot be written is dropped, as printTime drops it.
    fd = open(ending.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        written = write(fd, line, length);
        close(fd);
    }
    // The signal then does what it would have done.
    sigaction(signal, &ending.previous[which], NULL);
    raise(signal);
    (void)written;
    errno = saved;
}

void logEndingSignals(void)
{
    struct sigaction action;
    int i;

    snprintf(ending.path, sizeof(ending.path), "TimeInfo%d.txt", procnum);
    memset(&action, 0, sizeof(action));
    action.sa_handler = logEndingSignal;
    sigfillset(&action.sa_mask);
    for (i = 0; i < ENDING_SIGNAL_COUNT; i++) {
        snprintf(ending.lines[i], sizeof(ending.lines[i]), "%s: Ended by signal %d (SIG%s).\n",
                 procnum == 0 ? "Master" : "Slave", ENDING_SIGNALS[i], sigabbrev_np(ENDING_SIGNALS[i]));
        if (sigaction(ENDING_SIGNALS[i], NULL, &ending.previous[i]) != 0) {
            printError("sigaction");
            continue;
        }
        // A signal the launcher has us ignore stays ignored.
        if (ending.previous[i].sa_handler == SIG_IGN)
            continue;
        if (sigaction(ENDING_SIGNALS[i], &action, NULL) != 0)
            printError("sigaction");
    }
}
