#include "worklog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int procnum = -1;
int numprocesses = 0;

// The first line written while the rank is known starts the log afresh.
static int logStarted;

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
