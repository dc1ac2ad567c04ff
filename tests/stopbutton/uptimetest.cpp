/*
 * Checks that GetTickCount gives whole seconds of uptime, within one second of /proc/uptime read
 * just before and just after the call.
 */
#include "uptime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

double procUptime()
{
    std::ifstream in("/proc/uptime");
    double seconds = -1;
    in >> seconds;
    return seconds;
}

TEST(GetTickCount, givesTheUptimeInWholeSeconds)
{
    double before = procUptime();
    long ticks = GetTickCount();
    double after = procUptime();
    ASSERT_GE(before, 0);
    EXPECT_GE(ticks, std::floor(before) - 1);
    EXPECT_LE(ticks, std::ceil(after) + 1);
}

}
