/*
 * Checks runInParts by having each part's callback count every index it covers and record the
 * thread it ran on, so the tests can demand that each index is covered exactly once, that the part
 * starting at 0 runs on the calling thread, and that work spreads over threads only at or above
 * the threshold.
 */
#include "parallelparts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct PartsSeen
{
    // Atomic per index, since parts running at once may touch the same counter if they overlap.
    std::vector<std::atomic<int>> calls;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::thread::id firstPartThread;

    explicit PartsSeen(int count) : calls(size_t(count)) {}

    void run(int count, int threshold)
    {
        runInParts(count, threshold, [this](int begin, int end) {
            for (int i = begin; i < end; ++i)
                ++calls[size_t(i)];
            // The set and the first part's thread are shared by all parts, so they are only
            // changed under the lock.
            const std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            if (begin == 0)
                firstPartThread = std::this_thread::get_id();
        });
    }
};

TEST(RunInPartsTest, CoversEveryIndexOnceFromTheCallingThreadOn)
{
    const int count = 1000;
    PartsSeen seen(count);
    seen.run(count, 2);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(seen.calls[size_t(i)], 1) << i;
    EXPECT_EQ(seen.firstPartThread, std::this_thread::get_id());
    // With a single hardware thread every part may run on the caller, so spreading is only
    // demanded where more are available.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(seen.threads.size(), 1u) << "one thread did every part";
    }
}

TEST(RunInPartsTest, BelowTheThresholdOneCallOnTheCallingThreadDoesAll)
{
    const int count = 10;
    PartsSeen seen(count);
    // A threshold one above the count, 11 for 10 items, must leave all the work to one call on the
    // caller.
    seen.run(count, count + 1);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(seen.calls[size_t(i)], 1) << i;
    EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

} // namespace
