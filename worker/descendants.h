#pragma once

#include <sys/types.h>

enum { MAX_LEFTOVERS_NAMED = 16 };

// Why the children left could not be listed: the list could not be read, /proc is of another PID namespace, or
// nothing shows that /proc is of this process's own (then none was signalled).
enum { PROC_UNREADABLE = 1, PROC_OF_OTHER_NAMESPACE, PROC_UNPROVEN };

// The children that would not end within the bound: at most MAX_LEFTOVERS_NAMED of them named. count is 0 when
// children are left that could not be listed; unlisted says why. /proc names this process, self, as procSelf, or
// 0 where it does not name it.
struct Leftovers {
    int count;
    pid_t pids[MAX_LEFTOVERS_NAMED];
    int unlisted;
    pid_t self;
    pid_t procSelf;
};

// Ends every child of this process, and each descendant that comes back to it as an orphan (this process being
// a child subreaper), and reaps them: SIGTERM once, SIGKILL after a short grace. Gives up after a bound, as a
// process in uninterruptible sleep cannot end, and at once, without a signal, unless /proc shows that it is of
// this process's own PID namespace: the pids of another mean other processes here. Returns 0 when none is left,
// else -1 with what is left in *left.
// Uses system calls only, so a forked child of a multi-threaded process may call it.
int endDescendants(struct Leftovers *left);
