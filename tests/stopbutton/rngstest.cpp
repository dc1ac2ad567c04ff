/*
 * Tests the multi-stream Lehmer generator through its C interface against the lehmer reference
 * helpers: seeding, reading back, stream selection and planting, the uniform draw and the
 * self-test. The module keeps one global current stream and one state per stream, so each test
 * first selects and seeds the stream it reads. The test that needs untouched state runs in a child
 * process. ConsoleRedirect feeds standard input and captures standard output for the prompting
 * cases.
 */
#include "rngs.h"

#include "caselabel.h"
#include "consoleredirect.h"
#include "lehmer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

const std::string prompt = "\nEnter a positive integer seed (9 digits or less) >> ";
const std::string outOfRange = "\nInput out of range ... try again\n";

// The state of the currently selected stream, read through GetSeed.
long currentState()
{
    long x = 0;
    GetSeed(&x);
    return x;
}

// Counts occurrences, overlapping ones included, since each search resumes one character past the
// last match.
int countOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct DrawCase
{
    std::string label;
    long seed;
    int draws;
    long expected; // 0: take the 64-bit reference
};

class RandomDraws : public testing::TestWithParam<DrawCase>
{
};

TEST_P(RandomDraws, followTheGeneratorAndReturnStateOverModulus)
{
    const DrawCase &c = GetParam();
    // Rows with an explicit value also check the reference itself; rows with 0 take the value from
    // it.
    long expected = c.expected != 0 ? c.expected : lehmer::advance(c.seed, c.draws);
    SelectStream(0);
    PutSeed(c.seed);
    double u = 0.0;
    for (int i = 0; i < c.draws; ++i)
        u = Random();
    EXPECT_EQ(currentState(), expected);
    EXPECT_EQ(expected, lehmer::advance(c.seed, c.draws));
    EXPECT_DOUBLE_EQ(u, lehmer::uniform(expected));
    EXPECT_GT(u, 0.0);
    EXPECT_LT(u, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rngs, RandomDraws, testing::Values(
    DrawCase{"firstFromOne", 1, 1, 48271},
    DrawCase{"tenThousandthFromOne", 1, 10000, 399268537},
    DrawCase{"largestSeed", 2147483646, 3, 0},
    DrawCase{"belowSchrageQuotient", 44487, 2, 0},
    DrawCase{"atSchrageQuotient", 44488, 2, 0},
    DrawCase{"defaultSeed", 123456789, 1000, 0},
    DrawCase{"longRun", 987654321, 100000, 0}), CaseLabel());

struct SeedCase
{
    std::string label;
    long given;
    long stored;
};

class PutSeedInRange : public testing::TestWithParam<SeedCase>
{
};

TEST_P(PutSeedInRange, storesTheSeedReducedByTheModulus)
{
    SelectStream(0);
    PutSeed(GetParam().given);
    EXPECT_EQ(currentState(), GetParam().stored);
}

// Seeds are reduced modulo 2147483647, so 2147483648 leaves 1 and 2 × 2147483647 + 5 leaves 5.
INSTANTIATE_TEST_SUITE_P(Rngs, PutSeedInRange, testing::Values(
    SeedCase{"one", 1, 1},
    SeedCase{"largest", 2147483646, 2147483646},
    SeedCase{"modulusPlusOne", 2147483648L, 1},
    SeedCase{"twiceModulusPlusFive", 2L * 2147483647 + 5, 5}), CaseLabel());

TEST(PutSeed, negativeSeedTakesTheCalendarTime)
{
    SelectStream(0);
    // The stored state must lie between the calendar time, reduced by the modulus, just before and
    // just after the call.
    long before = static_cast<long>(static_cast<unsigned long>(std::time(nullptr)) % 2147483647);
    PutSeed(-5);
    long after = static_cast<long>(static_cast<unsigned long>(std::time(nullptr)) % 2147483647);
    EXPECT_GE(currentState(), before);
    EXPECT_LE(currentState(), after);
}

struct PromptCase
{
    std::string label;
    long given;
    std::string input;
    long stored; // 0: the state before PutSeed stays
    int prompts;
    int complaints;
};

class PutSeedPrompt : public testing::TestWithParam<PromptCase>
{
};

TEST_P(PutSeedPrompt, asksUntilInRangeOrEndOfInput)
{
    const PromptCase &c = GetParam();
    // A known state set beforehand shows when a failed prompt leaves the state unchanged.
    const long previous = 55555;
    SelectStream(0);
    PutSeed(previous);
    std::string output;
    {
        ConsoleRedirect console(c.input);
        PutSeed(c.given);
        output = console.output();
    }
    EXPECT_EQ(currentState(), c.stored != 0 ? c.stored : previous);
    EXPECT_EQ(countOf(output, prompt), c.prompts) << output;
    EXPECT_EQ(countOf(output, outOfRange), c.complaints) << output;
    // rfind at position 0 checks that the output begins with the prompt.
    EXPECT_EQ(output.rfind(prompt, 0), 0u) << output;
}

// In outOfRangeThenValid, 2147483647, -3 and 0 are each refused with a complaint and a new prompt
// before 9 is taken, giving four prompts and three complaints. At end of input the earlier state
// stays.
INSTANTIATE_TEST_SUITE_P(Rngs, PutSeedPrompt, testing::Values(
    PromptCase{"zeroThenValid", 0, "42\n", 42, 1, 0},
    PromptCase{"modulusReducedToZero", 2147483647, "777\n", 777, 1, 0},
    PromptCase{"outOfRangeThenValid", 0, "2147483647\n-3\n0\n9\n", 9, 4, 3},
    PromptCase{"notANumberThenValid", 0, "seed\n12\n", 12, 2, 1},
    PromptCase{"endOfInputAtOnce", 0, "", 0, 1, 0},
    PromptCase{"endOfInputAfterBadInput", 0, "x\n0\n", 0, 3, 2}), CaseLabel());

// The stream a state belongs to after PlantSeeds(1): stream j starts
// 8367782 j draws into the sequence from 1.
long plantedFromOne(int stream)
{
    return lehmer::advance(1, 8367782LL * stream);
}

TEST(PlantSeeds, spacesTheStreamsAlongOneSequence)
{
    SelectStream(0);
    PlantSeeds(1);
    EXPECT_EQ(currentState(), 1);
    for (int j : {1, 2, 17, 128, 255}) {
        SelectStream(j);
        EXPECT_EQ(currentState(), plantedFromOne(j)) << "stream " << j;
    }
    SelectStream(1);
    // Stream 1 lies 8367782 draws after 1, which the reference puts at 22925.
    EXPECT_EQ(currentState(), 22925);
}

TEST(PlantSeeds, keepsTheCurrentStream)
{
    SelectStream(7);
    PlantSeeds(1);
    EXPECT_EQ(currentState(), plantedFromOne(7));
}

struct StreamCase
{
    std::string label;
    int index;
    int stream;
};

class SelectStreamIndex : public testing::TestWithParam<StreamCase>
{
};

// Negative indices wrap the way unsigned values do: -1 lands on 255 and -256 on 0.
TEST_P(SelectStreamIndex, wrapsTheIndexAsUnsignedModulo256)
{
    SelectStream(0);
    PlantSeeds(1);
    SelectStream(GetParam().index);
    EXPECT_EQ(currentState(), plantedFromOne(GetParam().stream));
}

INSTANTIATE_TEST_SUITE_P(Rngs, SelectStreamIndex, testing::Values(
    StreamCase{"zero", 0, 0},
    StreamCase{"last", 255, 255},
    StreamCase{"firstPastTheEnd", 256, 0},
    StreamCase{"twoHundredFiftySeven", 257, 1},
    StreamCase{"minusOne", -1, 255},
    StreamCase{"minus256", -256, 0}), CaseLabel());

TEST(SelectStream, plantsFromTheDefaultSeedOnFirstUseOfAnotherStream)
{
    // A fresh process: the module state is untouched there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style re-executes the test binary for the child, so the block sees the module
    // as a fresh process would. Stream 0 is still at 123456789 after being selected twice, and
    // stream 257, that is 1, is planted from that default.
    EXPECT_EXIT({
        long stream0 = 0;
        long stream1 = 0;
        SelectStream(0);
        SelectStream(0);
        GetSeed(&stream0);
        SelectStream(257);
        GetSeed(&stream1);
        bool ok = stream0 == 123456789 && stream1 == lehmer::advance(123456789, 8367782);
        std::exit(ok ? 0 : 1);
    }, testing::ExitedWithCode(0), "");
}

TEST(TestRandom, reportsTheImplementationCorrect)
{
    std::string output;
    {
        ConsoleRedirect console("");
        TestRandom();
        output = console.output();
    }
    EXPECT_EQ(output, "\n The implementation of rngs.c is correct.\n\n");
}

}
