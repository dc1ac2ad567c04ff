/*
 * Keeps a batch's failed simulation numbers in a growing array and writes them to a file, one
 * number a line. appendFailure grows the array as needed, dropFailures frees it and zeroes the
 * list for reuse, and writeFailureList removes any old file before writing.
 */
#include "failurelist.h"

#include "worklog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

static const int FIRST_CAPACITY = 64;

int appendFailure(struct FailureList *list, long number)
{
    long *grown;
    int capacity;

    if (list->count == list->capacity) {
        // Capacity doubles from 64 (64, 128, 256…); when realloc fails, the old array and count
        // stay as they were.
        capacity = list->capacity == 0 ? FIRST_CAPACITY : list->capacity * 2;
        grown = (long *)realloc(list->numbers, (size_t)capacity * sizeof(*grown));
        if (grown == NULL)
            return -1;
        list->numbers = grown;
        list->capacity = capacity;
    }
    list->numbers[list->count++] = number;
    return 0;
}

void dropFailures(struct FailureList *list)
{
    free(list->numbers);
    list->numbers = NULL;
    list->count = 0;
    list->capacity = 0;
}

static int writeNumbers(int fd, const struct FailureList *list)
{
    char line[32];
    ssize_t written;
    int length;
    int i;

    for (i = 0; i < list->count; i++) {
        length = snprintf(line, sizeof(line), "%ld\n", list->numbers[i]);
        // A short write counts as a failure; it is not retried.
        written = write(fd, line, (size_t)length);
        if (written != length)
            return -1;
    }
    return 0;
}

int writeFailureList(const struct FailureList *list, const char *path)
{
    int fd;
    int failed;

    // A missing file counts as removed, so a list that stays empty always ends with no file.
    if (unlink(path) != 0 && errno != ENOENT) {
        printTime("Master: Cannot remove (access denied) file");
        printTime(path);
        return -1;
    }
    if (list->count == 0)
        return 0;
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        printTime("Master: Cannot create file");
        printTime(path);
        return -1;
    }
    failed = writeNumbers(fd, list);
    // The result of close is checked too, and a failure there also fails the write.
    if (close(fd) != 0)
        failed = -1;
    if (failed) {
        printTime("Master: Cannot create file");
        printTime(path);
        return -1;
    }
    return 0;
}
