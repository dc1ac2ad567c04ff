/*
 * Emulates the Windows counter on CLOCK_MONOTONIC at a fixed 10^9 ticks per second, so a count is
 * seconds times 10^9 plus nanoseconds.
 */
#include "perfcounter.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr std::int64_t ticksPerSecond = 1000000000;

// Per thread, and only failed calls write it; a success leaves the previous code in place.
thread_local DWORD lastError = 0;

BOOL fail(int code)
{
    lastError = DWORD(code);
    return 0;
}

} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER *count)
{
    if (!count)
        return fail(EINVAL);
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return fail(errno);
    count->QuadPart = std::int64_t(now.tv_sec) * ticksPerSecond + now.tv_nsec;
    return 1;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency)
{
    if (!frequency)
        return fail(EINVAL);
    frequency->QuadPart = ticksPerSecond;
    return 1;
}

DWORD GetLastError()
{
    return lastError;
}
