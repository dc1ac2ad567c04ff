/*
 * Checks QueryPerformanceCounter and QueryPerformanceFrequency from perfcounter.h. A 50 ms sleep,
 * measured in counts divided by the frequency, must come to at least 0.049 s and no more than a
 * steady clock read around it. Null outputs must fail.
 */
#include "perfcounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(PerfCounter, CountsElapsedTimeAtTheStatedFrequency)
{
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 0);
    LARGE_INTEGER before{};
    LARGE_INTEGER after{};
    const auto outerStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    const std::chrono::duration<double> outer = std::chrono::steady_clock::now() - outerStart;
    const double seconds = double(after.QuadPart - before.QuadPart) / double(frequency.QuadPart);
    // A millisecond below the 50 ms slept, as slack for the conversion.
    EXPECT_GE(seconds, 0.049);
    // Bounded by a clock read around it, so that a loaded machine cannot fail it.
    EXPECT_LE(seconds, outer.count() + 1e-6);
}

TEST(PerfCounter, RefusesNullOutputsWithAnErrorCode)
{
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    // A failed call leaves a nonzero last error.
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

} // namespace
