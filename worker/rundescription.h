#pragma once

#include "protocol.h"

// The fields that follow the command letter of a run command, forwarded to the slaves as the activation.
struct RunDescription {
    long count;  // n, the simulations of the batch
    char executable[MAX_EXECUTABLE + 1];
    char prefix[MAX_PREFIX + 1];
    char suffix[MAX_SUFFIX + 1];
    long finalFlag;
    long multiFlag;
    long copyStep;   // q
    long copyExtra;  // r
    long inputCount; // m
    const char *inputs[MAX_INPUT_FILES];  // point into the split frame
};

// Fills desc from fields[0..count), fields[0] being n. Returns 0, or the position (from 1) of the first field
// that is missing or not acceptable: an executable or input name that is not a plain file name, a result prefix
// or suffix that is absolute or has a ".." component, a name that is too long, a number out of range.
int parseRunDescription(char *const fields[], int count, struct RunDescription *desc);
// The input copy a run reads: (k - 1) * q + min(r, k - 1) + 1 in a multi run, else k.
long long copyIndex(const struct RunDescription *desc, long k);

constexpr int SIMULATOR_ARGUMENTS = 8;

// The simulator's argument vector for run k: the executable's name, the arguments, a NULL.
// storage holds the texts. Returns 0, or -1 when a path does not fit.
struct SimulatorArguments {
    char storage[SIMULATOR_ARGUMENTS][MAX_PATH];
    char *argv[SIMULATOR_ARGUMENTS + 2];
};
int simulatorArguments(const struct RunDescription *desc, long k, struct SimulatorArguments *args);
