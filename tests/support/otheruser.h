#pragma once

#include <sys/types.h>

#include <functional>

// A child process that does its part as the user "nobody" and then stays,
// holding what it made, until the object goes. Only root can make one.
class OtherUser
{
public:
    static constexpr uid_t uid = 65534;
    static constexpr gid_t gid = 65534;

    // `waitMs` bounds the wait for the child's report.
    OtherUser(const std::function<bool()> &part, int waitMs);
    ~OtherUser();
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;

    bool done = false;

private:
    pid_t pid = -1;
};
