/*
 * Tests the stop-button marker helpers: how a seed comes from millisecond ticks or uptime seconds,
 * how the own marker is named after one generator draw from that seed and made empty, when markers
 * count as present, and what stopping or withdrawing removes. Each parameterized suite names its
 * instances after the row's label through CaseLabel. Tests that touch files hold a MarkerDirectory
 * and compare its files() with exactly the set they expect afterwards, so a stray or missing file
 * fails them.
 */
#include "stopmarker.h"

#include "caselabel.h"
#include "lehmer.h"
#include "markerdirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

const std::string shared = SHARED_MARKER;

struct MillisecondCase
{
    std::string label;
    uint32_t ticks;
    long seed;
};

class SeedFromMilliseconds : public testing::TestWithParam<MillisecondCase>
{
};

TEST_P(SeedFromMilliseconds, halvesTheTicksIntoTheGeneratorsRange)
{
    EXPECT_EQ(seedFromMilliseconds(GetParam().ticks), GetParam().seed);
}

// Ticks are halved and kept within 1 to 2147483646: 0, 1 and 2 halve to 0, 0 and 1 and all give 1,
// and 4 gives 2. 0xFFFFFFFD halves to 2147483646 and stays, while 0xFFFFFFFE and 0xFFFFFFFF halve
// to 2147483647 and are held to 2147483646.
INSTANTIATE_TEST_SUITE_P(StopMarker, SeedFromMilliseconds, testing::Values(
    MillisecondCase{"zero", 0, 1},
    MillisecondCase{"one", 1, 1},
    MillisecondCase{"two", 2, 1},
    MillisecondCase{"four", 4, 2},
    MillisecondCase{"oneDay", 86400000, 43200000},
    MillisecondCase{"lastKeptAsIs", 0xFFFFFFFDu, 2147483646},
    MillisecondCase{"secondLast", 0xFFFFFFFEu, 2147483646},
    MillisecondCase{"last", 0xFFFFFFFFu, 2147483646}), CaseLabel());

struct UptimeCase
{
    std::string label;
    long seconds;
    long seed;
};

class SeedFromUptime : public testing::TestWithParam<UptimeCase>
{
};

TEST_P(SeedFromUptime, halvesTheSecondsIntoTheGeneratorsRange)
{
    EXPECT_EQ(seedFromUptime(GetParam().seconds), GetParam().seed);
}

// Seconds keep the same range: 3 halves to 1, 4 to 2 and 86400 to 43200, while -1 and 0 give 1, -5
// gives 3, and LONG_MAX is held to 2147483646.
INSTANTIATE_TEST_SUITE_P(StopMarker, SeedFromUptime, testing::Values(
    UptimeCase{"failedSysinfo", -1, 1},
    UptimeCase{"zero", 0, 1},
    UptimeCase{"three", 3, 1},
    UptimeCase{"four", 4, 2},
    UptimeCase{"negativeFive", -5, 3},
    UptimeCase{"oneDay", 86400, 43200},
    UptimeCase{"beyondTheRange", LONG_MAX, 2147483646}), CaseLabel());

struct NameCase
{
    std::string label;
    long seed;
};

class OwnMarker : public testing::TestWithParam<NameCase>
{
protected:
    MarkerDirectory dir;
};

TEST_P(OwnMarker, isNamedAfterOneDrawFromTheSeedAndCreatedEmpty)
{
    char name[MARKER_NAME_MAX];
    ASSERT_EQ(createOwnMarker(name, sizeof name, GetParam().seed), 0);
    // The name must come from exactly one draw, lehmer::advance(seed, 1), and must be the only
    // file afterwards.
    std::string expected = ownMarker(lehmer::advance(GetParam().seed, 1));
    EXPECT_EQ(name, expected);
    EXPECT_EQ(dir.files(), std::set<std::string>{expected});
    struct stat sb;
    ASSERT_EQ(stat(name, &sb), 0);
    EXPECT_EQ(sb.st_size, 0);
}

// Seeds from both ends of the generator's range, plus 43200, the seed a day of uptime gives.
INSTANTIATE_TEST_SUITE_P(StopMarker, OwnMarker, testing::Values(
    NameCase{"seedOne", 1},
    NameCase{"seedTwo", 2},
    NameCase{"defaultSeed", 123456789},
    NameCase{"largestSeed", 2147483646},
    NameCase{"oneDayUp", 43200}), CaseLabel());

TEST(OwnMarkerName, isTheSameForTheSameSeed)
{
    MarkerDirectory dir;
    char first[MARKER_NAME_MAX];
    char second[MARKER_NAME_MAX];
    // 1000 and 1001 seconds both halve to 500, so both calls get the same seed and must give the
    // same name.
    ASSERT_EQ(createOwnMarker(first, sizeof first, seedFromUptime(1000)), 0);
    ASSERT_EQ(createOwnMarker(second, sizeof second, seedFromUptime(1001)), 0);
    EXPECT_STREQ(first, second);
}

TEST(OwnMarkerName, failsWithoutCreatingWhenTheBufferIsTooSmall)
{
    MarkerDirectory dir;
    char name[16];
    // The 16-byte buffer is too small for the name, and the check comes before any file is made.
    EXPECT_EQ(createOwnMarker(name, sizeof name, 1), -1);
    EXPECT_TRUE(dir.files().empty());
}

TEST(OwnMarkerName, isFilledEvenWhenTheMarkerCannotBeCreated)
{
    MarkerDirectory dir;
    // Removing the marker directory makes creation fail, while the name is still written.
    ASSERT_EQ(rmdir(dir.path().c_str()), 0);
    char name[MARKER_NAME_MAX] = "";
    EXPECT_EQ(createOwnMarker(name, sizeof name, 1), -1);
    // 48271 is one draw from seed 1, the value the OwnMarker rows give lehmer::advance(1, 1).
    EXPECT_EQ(std::string(name), ownMarker(48271));
    EXPECT_FALSE(FileExists(name));
}

struct PresenceCase
{
    std::string label;
    bool own;
    bool shared;
    bool present;
};

class MarkersPresent : public testing::TestWithParam<PresenceCase>
{
protected:
    MarkerDirectory dir;
};

TEST_P(MarkersPresent, onlyWhileBothExist)
{
    const std::string own = ownMarker(48271);
    if (GetParam().own)
        dir.touch(own);
    if (GetParam().shared)
        dir.touch(shared);
    // Another button's marker is always there and must not stand in for this one's own.
    dir.touch(ownMarker(12345));
    EXPECT_EQ(markersPresent(shared.c_str(), own.c_str()) != 0, GetParam().present);
}

INSTANTIATE_TEST_SUITE_P(StopMarker, MarkersPresent, testing::Values(
    PresenceCase{"both", true, true, true},
    PresenceCase{"ownOnly", true, false, false},
    PresenceCase{"sharedOnly", false, true, false},
    PresenceCase{"neither", false, false, false}), CaseLabel());

struct EndingCase
{
    std::string label;
    bool sharedBefore;
    bool stop;
    bool sharedAfter;
};

class Ending : public testing::TestWithParam<EndingCase>
{
protected:
    MarkerDirectory dir;
};

TEST_P(Ending, removesItsMarkersAndNoOther)
{
    const std::string own = ownMarker(48271);
    const std::string otherButton = ownMarker(12345);
    dir.touch(own);
    dir.touch(otherButton);
    if (GetParam().sharedBefore)
        dir.touch(shared);
    // stopOptimization takes the shared marker and its own; withdrawOwnMarker takes only its own,
    // so a shared marker that was there stays.
    if (GetParam().stop)
        stopOptimization(shared.c_str(), own.c_str());
    else
        withdrawOwnMarker(own.c_str());
    std::set<std::string> expected{otherButton};
    if (GetParam().sharedAfter)
        expected.insert(shared);
    EXPECT_EQ(dir.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(StopMarker, Ending, testing::Values(
    EndingCase{"stopRemovesShared", true, true, false},
    EndingCase{"stopWithSharedAlreadyGone", false, true, false},
    EndingCase{"withdrawLeavesShared", true, false, true},
    EndingCase{"withdrawWithoutShared", false, false, false}), CaseLabel());

// Both ending calls on an empty directory must leave it empty.
TEST(Ending, stopIgnoresMarkersAlreadyGone)
{
    MarkerDirectory dir;
    stopOptimization(shared.c_str(), ownMarker(48271).c_str());
    withdrawOwnMarker(ownMarker(48271).c_str());
    EXPECT_TRUE(dir.files().empty());
}

}
