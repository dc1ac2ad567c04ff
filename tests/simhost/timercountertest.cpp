/*
 * Checks timerCounter in both of its modes. Mode 0 stores the current counter in the stamp and
 * returns that same value. A nonzero mode returns the seconds elapsed since the stamp. The test
 * needs the remote server enabled and its instance created before the first read.
 */
#include "simserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

TEST(TimerCounter, StampsInModeZeroAndMeasuresSecondsSinceTheStampOtherwise)
{
    ASSERT_TRUE(SimServer::enabled());
    SimServer::instance();
    std::int64_t stamp = 0;
    const auto outerStart = std::chrono::steady_clock::now();
    const double counter = timerCounter(&stamp, 0);
    EXPECT_EQ(double(stamp), counter);
    EXPECT_GT(stamp, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = timerCounter(&stamp, 1);
    const std::chrono::duration<double> outer = std::chrono::steady_clock::now() - outerStart;
    // The sleep is 20 ms; the bound leaves 1 ms for clock granularity.
    EXPECT_GE(seconds, 0.019);
    // Bounded by a clock read around it, so that a loaded machine cannot fail it.
    EXPECT_LE(seconds, outer.count() + 1e-6);
    // A reading taken later must be larger than the first one, which shows that mode 0 with a null
    // stamp still returns the counter.
    EXPECT_GT(timerCounter(nullptr, 0), counter) << "mode 0 without a stamp only reads the counter";
}

} // namespace
