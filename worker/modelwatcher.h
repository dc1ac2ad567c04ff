#pragma once

#include <sys/types.h>

// A slave's models run as children of its watcher, `kestrand-models`, a small process that leads their process
// group and is the child subreaper of everything they start. When a model ends, the watcher ends every process
// it left before it answers, so that nothing of one run outlives it into the next. When the slave ends, however
// it ends (SIGKILL too), the watcher sees its channel close and ends every descendant, whatever session or group
// it moved to. The slave
// is a subreaper as well: when the watcher itself is killed, its models come back to the slave, which ends them.
struct ModelWatcher {
    pid_t pid;    // -1 while there is none
    int channel;  // the slave's end of the watcher's socket pair
};

enum { MODEL_ENDED, MODEL_NOT_STARTED, MODEL_LOST };

// Starts the watcher. Returns 0, or -1 (logged).
int startModelWatcher(struct ModelWatcher *watcher);
// Has the watcher run program in dir with argv, its output and errors sent to the null device, and waits for its
// end and the end of all it left running (what would not end is logged). Returns MODEL_ENDED with the wait status in *status, MODEL_NOT_STARTED with the reason in errno, or
// MODEL_LOST (logged) when the watcher has gone, or none could be started: its models are ended then, and the next
// run starts a new watcher.
int runWatched(struct ModelWatcher *watcher, const char *dir, const char *program, char *const argv[], int *status);
