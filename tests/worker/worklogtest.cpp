/*
 * Checks that printTime writes to TimeInfo<procnum>.txt once procnum is set, that its first line
 * replaces an earlier job's file, and that it writes TimeInfo.txt before the rank is known. Each
 * line starts with the time in seconds to three decimals. It also checks that time_sec is rounded
 * to whole milliseconds.
 */
#include "worklog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

TEST(WorkLog, TheFirstLineOfARankStartsItsLogAfresh)
{
    char pattern[] = "/tmp/kestrandlog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path previous = fs::current_path();
    fs::current_path(pattern);
    std::ofstream("TimeInfo3.txt") << "from an earlier job\n";

    printTime("before the rank is known");
    // procnum is global, so it is set back to -1 afterwards to keep later tests from writing to
    // this rank's file.
    procnum = 3;
    printTime("first");
    printTime("second\n");
    procnum = -1;

    std::stringstream text;
    text << std::ifstream("TimeInfo3.txt").rdbuf();
    // A line that already ends in "\n" gets one more newline, so "second\n" leaves a blank line
    // after it.
    EXPECT_TRUE(testing::internal::RE::FullMatch(text.str(), "[0-9]+\\.[0-9]{3} first\n[0-9]+\\.[0-9]{3} second\n\n"))
        << text.str();
    EXPECT_TRUE(fs::exists("TimeInfo.txt"));
    fs::current_path(previous);
    fs::remove_all(pattern);
}

TEST(WorkLog, TimeHasMillisecondResolution)
{
    const double now = time_sec();
    // The time times 1000 must be a whole number. A value above 1.6e9 shows the time counts
    // seconds since the Unix epoch.
    EXPECT_DOUBLE_EQ(now * 1000.0, static_cast<double>(static_cast<long long>(now * 1000.0 + 0.5)));
    EXPECT_GT(now, 1.6e9);
}

} // namespace
