#pragma once

#include <sys/types.h>

#include <functional>

// What runInPidNamespace returns when no PID namespace can be made (not root, or none allowed).
constexpr int NO_PID_NAMESPACE = 77;

// The exit status of pid (128 + the signal when one ended it), or -1 when it had not ended within `seconds`: it is
// killed then.
int awaitExit(pid_t pid, int seconds);
// Runs first, which must end the process, as PID 1 of a PID namespace of its own while /proc is still the one
// mounted outside it, as in a container that mounts the host's /proc. Returns its exit status as awaitExit does,
// or NO_PID_NAMESPACE.
int runInPidNamespace(const std::function<void()> &first, int seconds);
