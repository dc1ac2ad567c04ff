#pragma once

// Kills every child of this process, and each descendant that comes back to it as an orphan (this process being
// a child subreaper), and reaps them, until none is left. Uses system calls only, so a forked child of a
// multi-threaded process may call it.
void endDescendants(void);
