/*
 * Tests the parsing of a run description, the index of the input copy a run uses, and the argument
 * vector built for the simulator. parseRunDescription returns 0 when every field is valid;
 * otherwise it returns the 1-based position of the first bad or missing field, with n at position
 * 1. Fields keeps the texts alive and hands parseRunDescription a char * array pointing into them.
 * Each parameterised suite changes one or two fields of validFields, so the position it returns
 * can only come from that change.
 */
#include "caselabel.h"
#include "rundescription.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fields after the command letter, in order: n, executable, prefix, suffix, final, multi, q, r, m, inputs.
std::vector<std::string> validFields()
{
    // Index 0 is n and index 8 is m. m is 2, so the two trailing texts are the inputs. Parsing
    // these values must succeed, and every other test in this file starts from them.
    return {"5", "model", "res_", ".mat", "1", "0", "3", "2", "2", "inA", "inB"};
}

// Keeps the field texts alive while the description points into them.
struct Fields
{
    explicit Fields(std::vector<std::string> values)
        : texts(std::move(values))
    {
        // The pointers are taken only after texts has its final contents, because texts is never
        // resized afterwards. The pointers therefore stay valid for the life of the object.
        for (auto &text : texts)
            pointers.push_back(text.data());
    }
    int parse(RunDescription &desc)
    {
        return parseRunDescription(pointers.data(), static_cast<int>(pointers.size()), &desc);
    }
    std::vector<std::string> texts;
    std::vector<char *> pointers;
};

// The Fields temporary lives only until parse returns. ReadsEveryField keeps a named Fields
// instead, because it reads desc.inputs afterwards.
int parse(std::vector<std::string> fields, RunDescription &desc)
{
    return Fields(std::move(fields)).parse(desc);
}

TEST(RunDescription, ReadsEveryField)
{
    RunDescription desc{};
    Fields fields(validFields());
    ASSERT_EQ(fields.parse(desc), 0);
    EXPECT_EQ(desc.count, 5);
    EXPECT_STREQ(desc.executable, "model");
    EXPECT_STREQ(desc.prefix, "res_");
    EXPECT_STREQ(desc.suffix, ".mat");
    EXPECT_EQ(desc.finalFlag, 1);
    EXPECT_EQ(desc.multiFlag, 0);
    EXPECT_EQ(desc.copyStep, 3);
    EXPECT_EQ(desc.copyExtra, 2);
    ASSERT_EQ(desc.inputCount, 2);
    EXPECT_STREQ(desc.inputs[0], "inA");
    EXPECT_STREQ(desc.inputs[1], "inB");
}

TEST(RunDescription, TheEndActivationIsValid)
{
    RunDescription desc{};
    // n of 0, blank names, zero flags and m of 0 form the description that ends the activation. No
    // input fields follow it.
    EXPECT_EQ(parse({"0", " ", " ", " ", "0", "0", "0", "0", "0"}, desc), 0);
    EXPECT_EQ(desc.inputCount, 0);
}

struct BadCase
{
    std::string label;
    // This number is also the value parse must return, and minus one it is the index into
    // validFields.
    int field;  // position from 1, n being 1
    std::string value;
};

class RefusedFieldTest : public testing::TestWithParam<BadCase>
{};

TEST_P(RefusedFieldTest, NamesTheFirstBadField)
{
    std::vector<std::string> fields = validFields();
    fields[static_cast<size_t>(GetParam().field - 1)] = GetParam().value;
    RunDescription desc{};
    EXPECT_EQ(parse(fields, desc), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RefusedFieldTest,
    testing::Values(BadCase{"countNegative", 1, "-1"}, BadCase{"countText", 1, "5x"},
                    BadCase{"countTooBig", 1, "2147483648"}, BadCase{"executableWithSlash", 2, "bin/model"},
                    BadCase{"executableDotDot", 2, ".."}, BadCase{"executableDot", 2, "."},
                    BadCase{"executableTooLong", 2, std::string(1000, 'e')},
                    BadCase{"prefixLeadingUp", 3, "../res_"}, BadCase{"prefixAbsolute", 3, "/tmp/res_"},
                    BadCase{"prefixUpInside", 3, "out/../../res_"}, BadCase{"prefixTooLong", 3, std::string(1000, 'p')},
                    BadCase{"suffixUp", 4, "/../out.mat"}, BadCase{"suffixEndingUp", 4, "/a/.."},
                    BadCase{"suffixTooLong", 4, std::string(100, 's')}, BadCase{"finalText", 5, "yes"},
                    BadCase{"multiTooBig", 6, "99999999999"}, BadCase{"copyStepNegative", 7, "-3"},
                    BadCase{"copyExtraText", 8, "two"}, BadCase{"inputCountTooBig", 9, "3000"},
                    BadCase{"inputWithSlash", 10, "/etc/passwd"}, BadCase{"secondInputDotDot", 11, ".."}),
    CaseLabel());

struct ResultNames
{
    std::string label;
    std::string prefix;
    std::string suffix;
};

class ResultNamesTest : public testing::TestWithParam<ResultNames>
{};

TEST_P(ResultNamesTest, SubFoldersInsideTheFolderAreAccepted)
{
    std::vector<std::string> fields = validFields();
    // Index 2 is the prefix and index 3 the suffix. Folders that stay below the working folder,
    // "./" and names that merely begin with dots must all be kept as given.
    fields[2] = GetParam().prefix;
    fields[3] = GetParam().suffix;
    RunDescription desc{};
    ASSERT_EQ(parse(fields, desc), 0);
    EXPECT_EQ(desc.prefix, GetParam().prefix);
    EXPECT_EQ(desc.suffix, GetParam().suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ResultNamesTest,
    testing::Values(ResultNames{"prefixFolder", "results/res_", ".mat"},
                    ResultNames{"suffixFolder", "run", "/out.mat"},
                    ResultNames{"bothNested", "a/b/res_", "_c/d/out.mat"},
                    ResultNames{"currentFolder", "./res_", "/./out.mat"},
                    ResultNames{"dotsInNames", "..res_", "..mat"}),
    CaseLabel());

TEST(RunDescription, LongestNamesAreAccepted)
{
    std::vector<std::string> fields = validFields();
    // These lengths sit one character under the lengths the refused cases use, so together the two
    // tests fix each limit.
    fields[1] = std::string(999, 'e');
    fields[2] = std::string(999, 'p');
    fields[3] = std::string(99, 's');
    RunDescription desc{};
    EXPECT_EQ(parse(fields, desc), 0);
}

TEST(RunDescription, MissingFieldsAreNamed)
{
    const std::vector<std::string> all = validFields();
    // Truncating after `kept` fields must name the first absent one. For example, kept = 9 leaves
    // n through m, and m says 2 inputs, so 10 is returned. kept = 10 leaves one input, so 11 is
    // returned.
    for (size_t kept = 0; kept < all.size(); ++kept) {
        RunDescription desc{};
        EXPECT_EQ(parse(std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(kept)), desc),
                  static_cast<int>(kept) + 1)
            << kept << " fields";
    }
}

TEST(CopyIndex, MultiRunsSkipWholeBlocks)
{
    RunDescription desc{};
    desc.multiFlag = 1;
    desc.copyStep = 3;
    desc.copyExtra = 2;
    // With q = 3 and r = 2, the gaps are 4, 4, 3, 3: q + 1 for the first r steps, then q. This
    // fits (k - 1) * q + min(k - 1, r) + 1. For k = 4 that gives 9 + 2 + 1 = 12.
    const long long expected[] = {1, 5, 9, 12, 15};
    for (long k = 1; k <= 5; ++k)
        EXPECT_EQ(copyIndex(&desc, k), expected[k - 1]) << "k = " << k;
    desc.multiFlag = 0;
    // Without the multi flag the copy index is k itself.
    EXPECT_EQ(copyIndex(&desc, 7), 7);
    desc.multiFlag = 1;
    desc.copyStep = 2147483647;
    // The expected value is far beyond 32 bits, so copyIndex must compute it in long long.
    EXPECT_EQ(copyIndex(&desc, 2147483647), 2147483646LL * 2147483647LL + 2 + 1);
}

struct ArgumentCase
{
    std::string label;
    long k;
    int finalFlag;
    int multiFlag;
    std::vector<std::string> argv;
};

class SimulatorArgumentsTest : public testing::TestWithParam<ArgumentCase>
{};

TEST_P(SimulatorArgumentsTest, BuildsTheVector)
{
    RunDescription desc{};
    // The description is filled directly rather than parsed. The loop below relies on args.argv
    // ending with a null pointer.
    std::snprintf(desc.executable, sizeof desc.executable, "model");
    std::snprintf(desc.prefix, sizeof desc.prefix, "res_");
    std::snprintf(desc.suffix, sizeof desc.suffix, ".mat");
    desc.finalFlag = GetParam().finalFlag;
    desc.multiFlag = GetParam().multiFlag;
    SimulatorArguments args;
    ASSERT_EQ(simulatorArguments(&desc, GetParam().k, &args), 0);
    std::vector<std::string> argv;
    for (char **arg = args.argv; *arg != nullptr; ++arg)
        argv.emplace_back(*arg);
    EXPECT_EQ(argv, GetParam().argv);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SimulatorArgumentsTest,
    testing::Values(
        ArgumentCase{"singleWithFinalState", 7, 1, 0,
                     {"model", "-s", "-f", "../kvfinal7.txt", "../kvin7.txt", "../res_7.mat"}},
        ArgumentCase{"singleWithoutFinalState", 7, 0, 0,
                     {"model", "-s", "-f", "nolog", "../kvin7.txt", "../res_7.mat"}},
        ArgumentCase{"multi", 2, 1, 1,
                     {"model", "-M", "-1", "../MultIn2.csv", "-2", "../MultOutHeader2.csv", "-3", "../res_2.mat",
                      "../kvin2.txt"}}),
    CaseLabel());

} // namespace
