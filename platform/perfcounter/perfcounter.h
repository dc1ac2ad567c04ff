#pragma once

#include <cstdint>

// The high-resolution performance counter with the call shapes the host was
// written against, counting nanoseconds of the monotonic clock.

using BOOL = int;
using DWORD = std::uint32_t;

struct LARGE_INTEGER
{
    std::int64_t QuadPart;
};

BOOL QueryPerformanceCounter(LARGE_INTEGER *count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);

// The error code of the calling thread's last failed counter call.
DWORD GetLastError();
