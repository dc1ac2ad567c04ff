/*
 * Runs one simulation in the rank's own folder. It links the run's input copies into that folder,
 * removes the marker files a previous run left, logs the command, and has the watcher run the
 * model. It then judges the run by whether a "failure." marker is found. The markers must be gone
 * before the model starts, so that one left over from an earlier run cannot mark this run as
 * failed.
 */
#include "simulate.h"

#include "modelwatcher.h"
#include "worklog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static const char *const MARKER_FILES[] = {"failure.", "success.", "status.", "request."};

static int formatPath(char *into, const char *format, const char *a, const char *b)
{
    int written = snprintf(into, MAX_PATH, format, a, b);

    return written < 0 || written >= MAX_PATH ? -1 : 0;
}

static int linkInput(const char *source, const char *target)
{
    // link fails when the target exists, so the old target is removed first; a target that is not
    // there yet is fine. For input "a.txt" and copy 5, "SimTemp/a.txt5" becomes dir/a.txt.
    if (unlink(target) != 0 && errno != ENOENT)
        return -1;
    return link(source, target);
}

// Makes each input a hard link to its copy. A copy that cannot be linked leaves the input missing, which the
// model's own run reports.
static void linkInputs(const struct RunDescription *desc, const char *dir, long long copy)
{
    char source[MAX_PATH];
    char target[MAX_PATH];
    char copyText[32];
    int i;

    snprintf(copyText, sizeof(copyText), "%lld", copy);
    for (i = 0; i < desc->inputCount; i++) {
        // A path that does not fit skips only that input.
        if (formatPath(source, "SimTemp/%s%s", desc->inputs[i], copyText) != 0 ||
            formatPath(target, "%s/%s", dir, desc->inputs[i]) != 0)
            continue;
        linkInput(source, target);
    }
}

static void removeMarkers(const char *dir)
{
    char path[MAX_PATH];
    size_t i;

    for (i = 0; i < sizeof(MARKER_FILES) / sizeof(MARKER_FILES[0]); i++) {
        if (formatPath(path, "%s/%s", dir, MARKER_FILES[i]) != 0)
            continue;
        if (unlink(path) != 0 && errno != ENOENT)
            printError(path);
    }
}

static void logRun(const char *dir, char *const argv[])
{
    char line[MAX_PATH * 2];
    size_t used;
    int i;

    used = (size_t)snprintf(line, sizeof(line), "Slave: Run in %s:", dir);
    for (i = 0; argv[i] != NULL && used < sizeof(line); i++)
        used += (size_t)snprintf(line + used, sizeof(line) - used, " %s", argv[i]);
    printTime(line);
}

// Returns 0 once the model has run and ended by itself, -1 (logged) when it could not be started, was killed by
// a signal or lost its watcher, which leaves its marker files unreliable.
static int runModel(struct ModelWatcher *watcher, const char *dir, const char *program, char *const argv[])
{
    char line[64];
    int status = 0;
    int outcome;

    outcome = runWatched(watcher, dir, program, argv, &status);
    if (outcome == MODEL_LOST)
        return -1;
    if (outcome == MODEL_NOT_STARTED) {
        printError("Slave: Cannot start the model executable");
        return -1;
    }
    // A model that exits with any status, nonzero included, has ended by itself; only a signal, or
    // the marker afterwards, makes the run fail.
    if (WIFSIGNALED(status)) {
        snprintf(line, sizeof(line), "Slave: The model was killed by signal %d.", WTERMSIG(status));
        printTime(line);
        return -1;
    }
    return 0;
}

int Simulate(const struct RunDescription *desc, long k, long long copy, int rank, struct ModelWatcher *watcher)
{
    struct SimulatorArguments args;
    char dir[MAX_PATH];
    char program[MAX_PATH];
    char marker[MAX_PATH];

    // The folder is relative to the slave's working directory, and program is relative to that
    // folder, which the model's process enters before it starts.
    snprintf(dir, sizeof(dir), "SimTemp/Simulation%d", rank);
    if (formatPath(program, "%s%s", "./", desc->executable) != 0 || formatPath(marker, "%s/%s", dir, "failure.") != 0 ||
        simulatorArguments(desc, k, &args) != 0) {
        printTime("Slave: A path of the run is too long.");
        // A run whose paths do not fit counts as failed.
        return 0;
    }
    linkInputs(desc, dir, copy);
    removeMarkers(dir);
    logRun(dir, args.argv);
    if (runModel(watcher, dir, program, args.argv) != 0)
        return 0;
    // The run succeeds only when the model ended by itself and no "failure." marker is found.
    return FileExists(marker) ? 0 : 1;
}
