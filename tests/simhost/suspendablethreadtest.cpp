/*
 * Tests how a SuspendableThread subclass stops at its suspendPoint calls. A suspend requested
 * before start holds the thread at its first point until resume is called. A request withdrawn
 * before start leaves the thread free to run. Fast, repeated request and resume pairs, racing the
 * points, still let every pass finish. PointPasser counts finished passes in an atomic, so the
 * test thread can read the count while the thread runs.
 */
#include "suspendablethread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Long enough that only a hung thread misses it, so a slow machine cannot fail the checks that
// expect the thread to end.
constexpr unsigned long generousWaitMs = 60000;

// Passes its suspend point a given number of times, then ends.
class PointPasser : public SuspendableThread
{
public:
    explicit PointPasser(int passes) : passes(passes) {}
    std::atomic<int> passed{0};

protected:
    void run() override
    {
        for (int i = 0; i < passes; ++i) {
            suspendPoint();
            ++passed;
        }
    }

private:
    const int passes;
};

TEST(SuspendableThread, ARequestHoldsTheThreadAtItsSuspendPointUntilResumed)
{
    PointPasser thread(1);
    thread.requestSuspend();
    thread.start();
    // A false wait after 200 ms means the thread is still alive, held at the point before its
    // first pass.
    EXPECT_FALSE(thread.wait(200));
    EXPECT_EQ(thread.passed.load(), 0);
    thread.resume();
    ASSERT_TRUE(thread.wait(generousWaitMs));
    EXPECT_EQ(thread.passed.load(), 1);
}

TEST(SuspendableThread, AWithdrawnRequestNeverLeavesTheThreadWaiting)
{
    PointPasser thread(1);
    thread.requestSuspend();
    // Resuming before start cancels the earlier request, so the point is passed without waiting.
    thread.resume();
    thread.start();
    ASSERT_TRUE(thread.wait(generousWaitMs));
    EXPECT_EQ(thread.passed.load(), 1);
}

TEST(SuspendableThread, RequestsAndResumesRacingWithThePointsLoseNoWakeUp)
{
    constexpr int passes = 20000;
    PointPasser thread(passes);
    thread.start();
    // wait(0) only polls, so the loop keeps toggling the request until the thread has made all
    // 20000 passes.
    while (!thread.wait(0)) {
        thread.requestSuspend();
        thread.resume();
    }
    EXPECT_EQ(thread.passed.load(), passes);
}

} // namespace
