/*
 * Table-driven test of parseDescription, which splits a result-file description into comment text,
 * unit, display unit and data type. Each row gives an input and the four values expected;
 * CaseLabel is given to name the instances.
 */
#include "caselabel.h"
#include "qtprinters.h"
#include "resultdescription.h"

#include <gtest/gtest.h>

namespace {

struct DescriptionCase
{
    std::string label;
    QString description;
    QString comment;
    QString unit;
    QString displayUnit;
    Dataset::DataType type;
};

class ParseDescriptionTest : public testing::TestWithParam<DescriptionCase>
{
};

TEST_P(ParseDescriptionTest, SplitsTextUnitAndMarkers)
{
    const DescriptionCase &row = GetParam();
    // Both units start as "stale", so each row also shows that the parser overwrites them when it
    // finds no unit.
    QString unit = QStringLiteral("stale");
    QString displayUnit = QStringLiteral("stale");
    QString comment;
    // The type starts as Float64 and only a type marker changes it, so every row without one
    // expects Float64.
    Dataset::DataType type = Dataset::Float64;
    parseDescription(row.description, unit, displayUnit, comment, type);
    EXPECT_EQ(comment, row.comment);
    EXPECT_EQ(unit, row.unit);
    EXPECT_EQ(displayUnit, row.displayUnit);
    EXPECT_EQ(type, row.type);
}

// For example "Speed [m/s|km/h]" splits at the bar into unit "m/s" and display unit "km/h", while
// "ab]" is read as a unit and "a]" is left whole as the comment.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, ParseDescriptionTest,
    testing::Values(
        DescriptionCase{"Unit", "Temperature [K]", "Temperature", "K", "", Dataset::Float64},
        DescriptionCase{"DisplayUnit", "Speed [m/s|km/h]", "Speed", "m/s", "km/h", Dataset::Float64},
        DescriptionCase{"IntegerMarker", "Gear [:#(type=Integer)]", "Gear", "", "", Dataset::Int32},
        DescriptionCase{"EnumerationMarker", "Mode [:#(type=Enumeration)]", "Mode", "", "", Dataset::Int32},
        DescriptionCase{"CommaBeforeMarkerStays", "x [1,:#(type=Boolean)]", "x", "1,", "", Dataset::Int32},
        DescriptionCase{"TrailingCommaGoes", "y [m,]", "y", "m", "", Dataset::Float64},
        DescriptionCase{"UnknownMarkerRemoved", "z [V:#(kind=Other)]", "z", "V", "", Dataset::Float64},
        DescriptionCase{"PlainText", "plain text", "plain text", "", "", Dataset::Float64},
        DescriptionCase{"NoOpeningBracket", "ab]", "", "ab", "", Dataset::Float64},
        DescriptionCase{"TooShort", "a]", "a]", "", "", Dataset::Float64},
        DescriptionCase{"NoSpaceBeforeBracket", "Power[W]", "Power", "W", "", Dataset::Float64},
        DescriptionCase{"Empty", "", "", "", "", Dataset::Float64}),
    CaseLabel());

} // namespace
