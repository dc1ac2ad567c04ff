/*
 * Checks parseRequest against a table of request texts. For each part it compares the kind and
 * then, per kind, either the number or the tag, name, value and fits flag, and it also checks
 * whether the request as a whole counts as setting. In the table, a request counts as setting when
 * it holds a semicolon or an accepted set. A set needs a tag ending in l and both a name and a
 * value. Numbers that overflow or read as nan drop their part.
 */
#include "caselabel.h"
#include "requestparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// number is compared only for the TimeScale and Realtime kinds; tag, name, value and fits are
// compared only for Set.
struct ExpectedPart
{
    RequestPart::Kind kind;
    double number;
    std::uint32_t tag;
    std::string name;
    std::string value;
    bool fits;
};

ExpectedPart timeScale(double x)
{
    return {RequestPart::TimeScale, x, 0, {}, {}, true};
}

ExpectedPart realtime(double x)
{
    return {RequestPart::Realtime, x, 0, {}, {}, true};
}

// fits defaults to true; only the overlong name and value rows pass false while still expecting
// the part to be there.
ExpectedPart set(std::uint32_t tag, std::string name, std::string value, bool fits = true)
{
    return {RequestPart::Set, 0, tag, std::move(name), std::move(value), fits};
}

struct RequestCase
{
    std::string label;
    std::string text;
    std::vector<ExpectedPart> parts;
    // True when the parser should mark the request as one that sets values.
    bool setRequest;
};

class RequestParser : public testing::TestWithParam<RequestCase>
{
};

TEST_P(RequestParser, FindsThePartsAndWhetherTheRequestSets)
{
    const RequestCase &c = GetParam();
    const ParsedRequest parsed = parseRequest(c.text.c_str());
    EXPECT_EQ(parsed.setRequest, c.setRequest);
    // Ends the case on a count mismatch, so the loop below never indexes past the end of
    // parsed.parts.
    ASSERT_EQ(parsed.parts.size(), int(c.parts.size()));
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
        const RequestPart &got = parsed.parts[int(i)];
        const ExpectedPart &want = c.parts[i];
        // Tags every failure below with the index of the part being compared.
        SCOPED_TRACE(i);
        EXPECT_EQ(got.kind, want.kind);
        if (want.kind == RequestPart::Set) {
            EXPECT_EQ(got.tag, want.tag);
            EXPECT_EQ(got.name.toStdString(), want.name);
            EXPECT_EQ(got.value.toStdString(), want.value);
            EXPECT_EQ(got.fits, want.fits);
        } else {
            // Exact equality holds for the table's numbers: for example, 2.5e-1 parses to exactly
            // 0.25.
            EXPECT_EQ(got.number, want.number);
        }
    }
}

// 1023 characters is the longest name that still fits and 127 the longest value; one character
// more keeps the part but clears fits.
const std::string longName(1024, 'n');
const std::string longestName(1023, 'n');
const std::string longValue(128, '1');
const std::string longestValue(127, '1');

INSTANTIATE_TEST_SUITE_P(
    Table, RequestParser,
    testing::Values(
        RequestCase{"TimeScaleAlone", "tscale_=2", {timeScale(2)}, false},
        RequestCase{"TrailingSemicolonSets", "tscale_=2;", {timeScale(2)}, true},
        RequestCase{"NumberAfterSpace", "tscale_= 2.5e-1", {timeScale(0.25)}, false},
        RequestCase{"RealtimeOff", "realtime_=0", {realtime(0)}, false},
        RequestCase{"Set", "set 7l x 1.5", {set(7, "x", "1.5")}, true},
        RequestCase{"SetWithoutTheLetterL", "set 7 x 1.5", {}, false},
        RequestCase{"SetWithoutValue", "set 7l x", {}, false},
        RequestCase{"NameRightAfterTheL", "set 5lname 2", {set(5, "name", "2")}, true},
        RequestCase{"TwoSets", "set 3l a 1 ;set 9l b 2", {set(3, "a", "1"), set(9, "b", "2")}, true},
        RequestCase{"SemicolonJoinsTheValue", "set 3l a 1;set 9l b 2", {set(3, "a", "1;set"), set(9, "b", "2")}, true},
        RequestCase{"MixedParts", "realtime_=1;tscale_=3;junk", {realtime(1), timeScale(3)}, true},
        RequestCase{"PartsStartAtTheirFirstCharacter", "  tscale_=2", {}, false},
        RequestCase{"UnknownText", "hello\r\n", {}, false},
        RequestCase{"NumberOverflowIsNoNumber", "tscale_=1e999", {}, false},
        RequestCase{"NotANumberIsNoNumber", "tscale_=nan", {}, false},
        RequestCase{"LargestTag", "set 4294967295l x 1", {set(4294967295u, "x", "1")}, true},
        RequestCase{"TagBeyond32Bits", "set 4294967296l x 1", {}, false},
        RequestCase{"SignedTag", "set -1l x 1", {}, false},
        RequestCase{"LongestNameAndValue", "set 1l " + longestName + " " + longestValue,
                    {set(1, longestName, longestValue)}, true},
        RequestCase{"OverlongName", "set 1l " + longName + " 1", {set(1, longName, "1", false)}, true},
        RequestCase{"OverlongValue", "set 1l x " + longValue, {set(1, "x", longValue, false)}, true},
        RequestCase{"Empty", "", {}, false}),
    CaseLabel());

// A null pointer is handled like the empty text: no parts and not a setting request.
TEST(RequestParserNull, ANullTextHasNoParts)
{
    const ParsedRequest parsed = parseRequest(nullptr);
    EXPECT_TRUE(parsed.parts.isEmpty());
    EXPECT_FALSE(parsed.setRequest);
}

} // namespace
