#pragma once

// The simulation numbers of a batch whose runs failed, in arrival order.
struct FailureList {
    long *numbers;
    int count;
    int capacity;
};

// Returns 0, or -1 when memory cannot be had.
int appendFailure(struct FailureList *list, long number);
void dropFailures(struct FailureList *list);
// Replaces the file at path by the list, one number a line; an empty list leaves no file.
// Returns 0, or -1 (logged) when the old file cannot be removed or the new one cannot be written.
int writeFailureList(const struct FailureList *list, const char *path);
