#pragma once

#include <sys/types.h>

#include <functional>

// What runInPidNamespace returns when no PID namespace can be made (not root, or none allowed).
constexpr int NO_PID_NAMESPACE = 77;

// How long a crowd's fork is tried again while the machine refuses it.
constexpr int FORK_RETRY_SECONDS = 30;

// fork(), tried again while the machine refuses it for a moment (EAGAIN: a limit on processes that other tests
// reach at the same time), for at most `seconds`.
pid_t forkRetrying(int seconds);
// The exit status of pid (128 + the signal when one ended it), or -1 when it had not ended within `seconds`: it is
// killed then.
int awaitExit(pid_t pid, int seconds);
// Runs first, which must end the process, as PID 1 of a PID namespace of its own while /proc is still the one
// mounted outside it, as in a container that mounts the host's /proc. Returns its exit status as awaitExit does,
// or NO_PID_NAMESPACE.
int runInPidNamespace(const std::function<void()> &first, int seconds);

// In the calling process, which should be one of runInPidNamespace: puts over /proc, in a mount namespace of its
// own, the /proc of a new PID namespace that it is not in, as `nsenter --mount` into a container does. That
// namespace's first process has `strangers` children, which pause, and it ends when one of them ends; its parent is
// a child of the caller that ends with it. Returns that child, whose end tells that a stranger was signalled, or -1
// when the namespaces or the mount cannot be made.
pid_t enterProcOfAnotherPidNamespace(int strangers);
