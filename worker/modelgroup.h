#pragma once

#include <sys/types.h>

// The process group that every model run of a slave joins. Its leader is a small watcher process that ends the
// whole group, the models and whatever they started, as soon as the slave ends, however it ends (SIGKILL too):
// it waits for end of file on a pipe whose only writer is the slave.
// Returns the group's id, or -1 (logged).
pid_t startModelGroup(void);
