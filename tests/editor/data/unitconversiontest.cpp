/*
 * Checks the unit conversion table and the UnitConversion records it hands out. A parameterised
 * suite compares each built-in pair's scale and offset with the rows below, and a count ties the
 * table to exactly those pairs. Further tests convert values both ways, check exact-string lookup
 * and the order of unit lists, and then load and replace pairs of their own. The table lives for
 * the whole process, so what one test adds is seen by every test that runs after it.
 */
#include "unitconversion.h"

#include "caselabel.h"
#include "qtprinters.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// One expected table entry; label names the test case, and scale and offset are compared exactly,
// so each literal must be the very double the resource yields.
struct PairRow
{
    std::string label;
    const char *unit;
    const char *displayUnit;
    double scale;
    // Added to absolute values only; among the rows just the Kelvin to Celsius and Kelvin to
    // Fahrenheit pairs have a nonzero offset.
    double offset;
};

// Every pair of the built-in table, as the resource must give it.
const PairRow tablePairs[] = {
    {"s_ms", "s", "ms", 1000, 0},
    {"s_min", "s", "min", 0.016666666666666666, 0},
    {"s_h", "s", "h", 0.0002777777777777778, 0},
    {"s_d", "s", "d", 1.1574074074074073e-5, 0},
    {"s_m", "s", "m", 3.80265176e-7, 0},
    {"Hz_kHz", "Hz", "kHz", 1e-3, 0},
    {"Hz_MHz", "Hz", "MHz", 1e-6, 0},
    {"Hz_GHz", "Hz", "GHz", 1e-9, 0},
    {"rad_deg", "rad", "deg", 57.29577951308232, 0},
    {"rads_degs", "rad/s", "deg/s", 57.29577951308232, 0},
    {"rads_rpm", "rad/s", "rpm", 9.549296585513721, 0},
    {"rads_1min", "rad/s", "1/min", 9.549296585513721, 0},
    {"rads_rmin", "rad/s", "r/min", 9.549296585513721, 0},
    {"m_km", "m", "km", 0.001, 0},
    {"m_cm", "m", "cm", 100, 0},
    {"m_mm", "m", "mm", 1000, 0},
    {"m_ft", "m", "ft", 3.280839895013123, 0},
    {"m_in", "m", "in", 39.37007874015748, 0},
    {"m3_l", "m3", "l", 1e3, 0},
    {"m3_ml", "m3", "ml", 1e6, 0},
    {"Pa_kPa", "Pa", "kPa", 1e-3, 0},
    {"Pa_MPa", "Pa", "MPa", 1e-6, 0},
    {"Pa_bar", "Pa", "bar", 1e-5, 0},
    {"Pa_psi", "Pa", "psi", 0.00014503774, 0},
    {"Nm2_bar", "N/m2", "bar", 1e-5, 0},
    {"m3s_lmin", "m3/s", "l/min", 6e4, 0},
    {"m3s_galmin", "m3/s", "gal/min", 15850.330611479338, 0},
    {"kgm3_kgdm3", "kg/m3", "kg/dm3", 1e-3, 0},
    {"kgm3_kgl", "kg/m3", "kg/l", 1e-3, 0},
    {"kgm3_gcm3", "kg/m3", "g/cm3", 1e-3, 0},
    {"kgs_gs", "kg/s", "g/s", 1e3, 0},
    {"kgs_lbms", "kg/s", "lbm/s", 2.2046226218, 0},
    {"ms_kmh", "m/s", "km/h", 3.6, 0},
    {"ms_mms", "m/s", "mm/s", 1e3, 0},
    {"ms_mph", "m/s", "mph", 2.236941852, 0},
    {"N_mN", "N", "mN", 1000, 0},
    {"N_kN", "N", "kN", 1e-3, 0},
    {"N_MN", "N", "MN", 1e-6, 0},
    {"J_kWh", "J", "kWh", 2.7777777777777776e-07, 0},
    {"J_Wh", "J", "Wh", 2.7777777777777776e-04, 0},
    {"J_mJ", "J", "mJ", 1000, 0},
    {"J_kJ", "J", "kJ", 1e-3, 0},
    {"J_MJ", "J", "MJ", 1e-6, 0},
    {"Jkg_kJkg", "J/kg", "kJ/kg", 1e-3, 0},
    {"Jkg_MJkg", "J/kg", "MJ/kg", 1e-6, 0},
    {"W_mW", "W", "mW", 1000, 0},
    {"W_kW", "W", "kW", 1e-3, 0},
    {"W_MW", "W", "MW", 1e-6, 0},
    {"K_degC", "K", "degC", 1, -273.15},
    {"K_degF", "K", "degF", 1.8, -459.66999999999996},
    {"K_degR", "K", "degR", 1.8, 0},
    {"V_mV", "V", "mV", 1000, 0},
    {"V_kV", "V", "kV", 0.001, 0},
    {"A_mA", "A", "mA", 1000, 0},
    {"A_kA", "A", "kA", 0.001, 0},
    {"Ohm_mOhm", "Ohm", "mOhm", 1e3, 0},
    {"Ohm_kOhm", "Ohm", "kOhm", 1e-3, 0},
    {"S_mS", "S", "mS", 1e3, 0},
    {"S_kS", "S", "kS", 1e-3, 0},
    {"F_mF", "F", "mF", 1e3, 0},
    {"F_uF", "F", "uF", 1e6, 0},
    {"F_nF", "F", "nF", 1e9, 0},
    {"F_pF", "F", "pF", 1e12, 0},
    {"H_mH", "H", "mH", 1e3, 0},
    {"H_uH", "H", "uH", 1e6, 0},
    {"C_Ah", "C", "A.h", 2.7777777777777776e-04, 0},
    {"m3sPa_lminbar", "m3/(s.Pa)", "l/(min.bar)", 6e9, 0},
    {"m2s_mm2s", "m2/s", "mm2/s", 1e6, 0},
    {"perK_ppmK", "1/K", "ppm/K", 1e6, 0},
    {"one_percent", "1", "%", 100, 0},
    {"Nm_lbft", "N.m", "lb.ft", 0.737562149277, 0},
};

class UnitTablePair : public testing::TestWithParam<PairRow>
{
};

TEST_P(UnitTablePair, ResourceGivesScaleAndOffset)
{
    const PairRow &row = GetParam();
    const UnitConversion *conversion = findUnitConversion(QString::fromUtf8(row.unit), QString::fromUtf8(row.displayUnit));
    ASSERT_NE(conversion, nullptr);
    // Exact comparison: a resource value that parses to a neighbouring double fails here.
    EXPECT_EQ(conversion->scale, row.scale);
    EXPECT_EQ(conversion->offset, row.offset);
}

INSTANTIATE_TEST_SUITE_P(AllPairs, UnitTablePair, testing::ValuesIn(tablePairs), CaseLabel());

TEST(UnitTable, HoldsExactlyTheTablePairs)
{
    // Sums the display units of every unit, so a pair in the table that is not among the rows, or
    // a row missing from the table, changes the total.
    int pairs = 0;
    for (const QString &unit : allUnits())
        pairs += displayUnitsOf(unit).size();
    EXPECT_EQ(pairs, int(std::size(tablePairs)));
}

struct ConversionRow
{
    std::string label;
    const char *unit;
    const char *displayUnit;
    // True for a difference of values, where the offset is left out: 10 K of difference shows as
    // 18 degF, while 273.15 K absolute shows as 32 degF.
    bool relative;
    double stored;
    double display;
};

// Absolute rows go through stored × scale + offset, so 300 × 1 − 273.15 gives 26.850000000000023
// in doubles and 273.15 × 1.8 − 459.67 gives 32; relative rows use stored × scale alone.
const ConversionRow conversions[] = {
    {"kelvin_to_celsius", "K", "degC", false, 300, 26.850000000000023},
    {"kelvin_difference_to_celsius", "K", "degC", true, 300, 300},
    {"kelvin_to_fahrenheit", "K", "degF", false, 273.15, 32},
    {"kelvin_difference_to_fahrenheit", "K", "degF", true, 10, 18},
    {"hertz_to_gigahertz", "Hz", "GHz", false, 2e9, 2},
    {"metre_to_millimetre_relative", "m", "mm", true, 1.5, 1500},
};

class UnitConversionValue : public testing::TestWithParam<ConversionRow>
{
};

TEST_P(UnitConversionValue, ConvertsBothWays)
{
    const ConversionRow &row = GetParam();
    const UnitConversion *conversion = findUnitConversion(QString::fromUtf8(row.unit), QString::fromUtf8(row.displayUnit));
    ASSERT_NE(conversion, nullptr);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so the forward step need not round
    // exactly as the row does.
    EXPECT_DOUBLE_EQ(conversion->toDisplay(row.stored, row.relative), row.display);
    // The way back only has to land within a relative 1e-9 of the stored value, since dividing by
    // the scale need not undo the rounding of the forward step; each row's stored value is
    // nonzero, so the tolerance is never zero.
    EXPECT_NEAR(conversion->fromDisplay(row.display, row.relative), row.stored, 1e-9 * std::fabs(row.stored));
}

INSTANTIATE_TEST_SUITE_P(Rows, UnitConversionValue, testing::ValuesIn(conversions), CaseLabel());

TEST(UnitTable, CelsiusOfThreeHundredKelvinIsExact)
{
    const UnitConversion *conversion = findUnitConversion(QStringLiteral("K"), QStringLiteral("degC"));
    ASSERT_NE(conversion, nullptr);
    // Pins the exact double, rounding of 300 − 273.15 included, which the looser check in the row
    // suite would let slip.
    EXPECT_EQ(conversion->toDisplay(300, false), 26.850000000000023);
}

TEST(UnitTable, LookupIsCaseSensitive)
{
    // Names are not folded to another case, and nothing is derived from a prefix: kg is no stored
    // unit at all.
    EXPECT_EQ(findUnitConversion(QStringLiteral("k"), QStringLiteral("degC")), nullptr);
    EXPECT_EQ(findUnitConversion(QStringLiteral("K"), QStringLiteral("degc")), nullptr);
    EXPECT_EQ(findUnitConversion(QStringLiteral("kg"), QStringLiteral("g")), nullptr);
}

TEST(UnitTable, DisplayUnitsComeInKeyOrder)
{
    // Sorted by display unit name, not in table order, where km comes first.
    EXPECT_EQ(displayUnitsOf(QStringLiteral("m")),
              QStringList({"cm", "ft", "in", "km", "mm"}));
    EXPECT_TRUE(displayUnitsOf(QStringLiteral("kg")).isEmpty());
}

TEST(UnitTable, AllUnitsSortDigitsThenCapitalsThenSmallLetters)
{
    const QStringList units = allUnits();
    // The table's rows hold 29 distinct units; code-unit order puts 1 and 1/K before capitals and
    // those before lowercase names, and mid(25) takes the last four.
    ASSERT_EQ(units.size(), 29);
    EXPECT_EQ(units.mid(0, 10), QStringList({"1", "1/K", "A", "C", "F", "H", "Hz", "J", "J/kg", "K"}));
    EXPECT_EQ(units.mid(25), QStringList({"m3/s", "rad", "rad/s", "s"}));
}

// The tests below add pairs of their own to the process-wide table, after the
// tests above have counted it.
TEST(UnitTable, LinesAreParsedByTheirCommaSeparatedParts)
{
    // Two parts are too few for x1; abc is no number; the fifth part of the x3 line is extra; #x4
    // starts a comment; the leading blank keeps #x5 a pair; the empty line is skipped; both line
    // ends are accepted.
    QByteArray text("x1, y1\r\n"
                    "x2, y2, abc\r\n"
                    "x3, y3, 2, 3, 4\r\n"
                    "#x4, y4, 5\r\n"
                    " #x5, y5, 6\n"
                    "\r\n"
                    "x6,y6,7.5\n");
    QBuffer buffer(&text);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    loadUnitConversions(buffer);

    EXPECT_EQ(findUnitConversion(QStringLiteral("x1"), QStringLiteral("y1")), nullptr);
    const UnitConversion *notNumber = findUnitConversion(QStringLiteral("x2"), QStringLiteral("y2"));
    ASSERT_NE(notNumber, nullptr);
    // A scale that does not parse is stored as 0 instead of the line being dropped.
    EXPECT_EQ(notNumber->scale, 0);
    const UnitConversion *extraParts = findUnitConversion(QStringLiteral("x3"), QStringLiteral("y3"));
    ASSERT_NE(extraParts, nullptr);
    // The fifth part is ignored.
    EXPECT_EQ(extraParts->scale, 2);
    EXPECT_EQ(extraParts->offset, 3);
    EXPECT_EQ(findUnitConversion(QStringLiteral("#x4"), QStringLiteral("y4")), nullptr);
    // Only a "#" in the very first column makes a comment.
    EXPECT_NE(findUnitConversion(QStringLiteral("#x5"), QStringLiteral("y5")), nullptr);
    const UnitConversion *noBlanks = findUnitConversion(QStringLiteral("x6"), QStringLiteral("y6"));
    ASSERT_NE(noBlanks, nullptr);
    // Blanks after the commas are not required.
    EXPECT_EQ(noBlanks->scale, 7.5);
}

TEST(UnitTable, AddingAnExistingPairReplacesItsValues)
{
    // Adds to the same process-wide table that the files loaded above go into.
    addUnitConversion(QStringLiteral("replaced"), QStringLiteral("unit"), 2, 1);
    const UnitConversion *before = findUnitConversion(QStringLiteral("replaced"), QStringLiteral("unit"));
    addUnitConversion(QStringLiteral("replaced"), QStringLiteral("unit"), 5, 0);
    const UnitConversion *after = findUnitConversion(QStringLiteral("replaced"), QStringLiteral("unit"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->scale, 5);
    EXPECT_EQ(after->offset, 0);
    // A record handed out earlier reads the new values.
    EXPECT_EQ(before, after);
}

TEST(UnitConversion, NegativeZeroKeepsItsSignWhereNoOffsetApplies)
{
    // Built straight from scale and offset, without the table.
    const UnitConversion degrees{57.29577951308232, 0};
    const UnitConversion celsius{1, -273.15};
    for (bool relativeQuantity : {false, true}) {
        // -0.0 times a positive scale stays -0.0, but -0.0 + 0.0 is +0.0 in IEEE arithmetic, so
        // the sign survives only where no offset is added.
        EXPECT_TRUE(std::signbit(degrees.toDisplay(-0.0, relativeQuantity)));
        EXPECT_TRUE(std::signbit(degrees.fromDisplay(-0.0, relativeQuantity)));
        EXPECT_TRUE(std::signbit(degrees.toDisplayExtended(-0.0, relativeQuantity)));
        EXPECT_TRUE(std::signbit(degrees.fromDisplayExtended(-0.0L, relativeQuantity)));
    }
    // With a nonzero offset only relative values keep the sign; 1.5 absolute gives 1.5 − 273.15 =
    // −271.65.
    EXPECT_TRUE(std::signbit(celsius.toDisplay(-0.0, true)));
    EXPECT_TRUE(std::signbit(celsius.fromDisplay(-0.0, true)));
    EXPECT_EQ(celsius.toDisplay(1.5, false), -271.65);
}

TEST(UnitConversion, ExtendedPrecisionCarriesTheLargestDoubleThroughItsDisplayValue)
{
    const UnitConversion degrees{57.29577951308232, 0};
    const double largest = std::numeric_limits<double>::max();
    // 57.3 × DBL_MAX overflows double to infinity; the extended variants rely on long double
    // having the wider exponent range, so dividing back returns DBL_MAX exactly.
    EXPECT_TRUE(std::isinf(degrees.toDisplay(largest, false)));
    const long double display = degrees.toDisplayExtended(largest, false);
    EXPECT_TRUE(std::isfinite(display));
    EXPECT_EQ(static_cast<double>(degrees.fromDisplayExtended(display, false)), largest);
}

} // namespace
