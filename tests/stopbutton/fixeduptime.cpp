#include "uptime.h"

#include <cstdlib>

// The uptime the test sets in FIXED_UPTIME, so that it knows beforehand
// which marker the program must make.
long GetTickCount(void)
{
    const char *text = std::getenv("FIXED_UPTIME");
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}
