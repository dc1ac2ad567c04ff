/*
 * Checks environmentHas against a table of environment entries. Each case sets one variable with
 * setenv and asks whether VRXSWITCH is present, and TearDown unsets that same variable so the next
 * case starts without it.
 */
#include "caselabel.h"
#include "simulation.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct EnvironmentCase
{
    std::string label;
    const char *entryName;
    const char *entryValue;
    bool found;
};

class EnvironmentHas : public testing::TestWithParam<EnvironmentCase>
{
protected:
    // Removes the very entry the case set, so a lowercase or longer name from one row cannot
    // linger into later rows or other tests.
    void TearDown() override { unsetenv(GetParam().entryName); }
};

TEST_P(EnvironmentHas, MatchesTheWholeNameCaseSensitively)
{
    const EnvironmentCase &c = GetParam();
    // Overwrite flag 1 replaces any value already in the environment; the EmptyValue row shows
    // that an empty value still counts as present.
    ASSERT_EQ(setenv(c.entryName, c.entryValue, 1), 0);
    EXPECT_EQ(environmentHas(QStringLiteral("VRXSWITCH")), c.found);
}

INSTANTIATE_TEST_SUITE_P(Table, EnvironmentHas,
                         testing::Values(EnvironmentCase{"WithValue", "VRXSWITCH", "1", true},
                                         EnvironmentCase{"EmptyValue", "VRXSWITCH", "", true},
                                         EnvironmentCase{"OtherCase", "vrxswitch", "1", false},
                                         EnvironmentCase{"LongerName", "VRXSWITCHES", "1", false},
                                         EnvironmentCase{"NameInsideAnother", "XVRXSWITCH", "1", false}),
                         CaseLabel());

} // namespace
