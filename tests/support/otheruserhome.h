#pragma once

#include <functional>
#include <string>

// A child process that sees a password database of its own, in which the
// user OtherUser stands for lives in another home; the system's database
// stays as it is. The child has a mount namespace of its own, where a copy
// of /etc/passwd is bound over the real one. Only root can have one.
struct OtherUserHomeRun
{
    // Why no such child could be had (not root, no mount namespace); empty
    // when `part` ran.
    std::string unavailable;
    // What went wrong before or around `part`, when something did.
    std::string failure;
    // Whether `part` ran and returned true.
    bool passed = false;
};

// Runs `part` as root in such a child, with OtherUser's home at `home`. The
// copy of the database is written to `passwdCopy`. `waitMs` bounds the wait
// for the child.
OtherUserHomeRun runWithOtherUserHome(const std::string &home, const std::string &passwdCopy,
                                      const std::function<bool()> &part, int waitMs);
