/*
 * Checks that a failure list written to a file names exactly the appended run numbers. Each case
 * appends to an empty FailureList, writes it over a path that may already hold an old file, and
 * frees it. It then compares whether the file exists and what it holds, where an empty expected
 * text stands for no file at all. A separate test expects -1 from writing in two cases: when the
 * path is a directory that still holds an entry, and when the parent directory is missing.
 */
#include "caselabel.h"
#include "failurelist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ListCase
{
    std::string label;
    std::vector<long> failures;
    bool oldFile;
    std::string expected;  // "" for no file
};

class FailureListTest : public testing::TestWithParam<ListCase>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrandlist-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_P(FailureListTest, NamesExactlyTheFailedRuns)
{
    const fs::path path = dir / "SimulationFailureIndices.txt";
    // The old file holds 99, a number no case appends, so any line left over from it would show in
    // the text compared below.
    if (GetParam().oldFile)
        std::ofstream(path) << "99\n";
    FailureList list{};
    for (long k : GetParam().failures)
        ASSERT_EQ(appendFailure(&list, k), 0);
    EXPECT_EQ(writeFailureList(&list, path.c_str()), 0);
    dropFailures(&list);
    std::stringstream text;
    // A missing file leaves the text empty, so the existence check below is what tells no file
    // apart from an empty one.
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(fs::exists(path), !GetParam().expected.empty());
    EXPECT_EQ(text.str(), GetParam().expected);
}

std::vector<long> manyFailures()
{
    std::vector<long> many;
    for (long k = 1; k <= 200; ++k)
        many.push_back(k);
    return many;
}

std::string manyLines()
{
    std::string text;
    for (long k = 1; k <= 200; ++k)
        text += std::to_string(k) + "\n";
    return text;
}

// arrivalOrder expects 4 before 2: lines follow the order of appending, not numeric order.
INSTANTIATE_TEST_SUITE_P(Lists, FailureListTest,
                         testing::Values(ListCase{"arrivalOrder", {4, 2}, false, "4\n2\n"},
                                         ListCase{"replacesOldFile", {7}, true, "7\n"},
                                         ListCase{"noFailureRemovesOldFile", {}, true, ""},
                                         ListCase{"noFailureNoFile", {}, false, ""},
                                         ListCase{"growsPastFirstCapacity", manyFailures(), false, manyLines()}),
                         CaseLabel());

TEST(FailureList, AListThatCannotBeRemovedOrCreatedIsAnError)
{
    char pattern[] = "/tmp/kestrandlist-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path blocked = dir / "list";
    fs::create_directories(blocked / "inside");
    FailureList empty{};
    EXPECT_EQ(writeFailureList(&empty, blocked.c_str()), -1);
    FailureList list{};
    ASSERT_EQ(appendFailure(&list, 3), 0);
    EXPECT_EQ(writeFailureList(&list, (dir / "missing" / "list").c_str()), -1);
    dropFailures(&list);
    fs::remove_all(dir);
}

} // namespace
