#include "numbertext.h"

#include "caselabel.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct FormatRow
{
    std::string label;
    double value;
    char decimalPoint;
    const char *text;
};

const FormatRow formatRows[] = {
    {"zero", 0, '.', "0"},
    {"half", 0.5, '.', "0.5"},
    {"third", 1.0 / 3.0, '.', "0.333333333333333"},
    {"hundred", 100, '.', "100"},
    {"seven_digit_integer", 1234567, '.', "1234567"},
    {"negative", -2.5, '.', "-2.5"},
    {"small_fraction", 0.000125, '.', "0.000125"},
    {"fifteen_digits_without_point", 2e14, '.', "200000000000000"},
    {"fifteen_digits_kept_whole", 150000000000000, '.', "150000000000000"},
    {"ten_to_the_fifteen", 1e15, '.', "1000000000000000"},
    {"above_the_precision_range", 1.5e16, '.', "15000000000000000"},
    {"ten_to_the_twenty_has_no_exponent", 1e20, '.', "100000000000000000000"},
    {"ten_to_the_minus_twenty_has_no_exponent", 1e-20, '.', "0.00000000000000000001"},
    {"comma_replaces_point", 2.5, ',', "2,5"},
    {"comma_without_fraction", 3, ',', "3"},
    {"negative_with_comma", -0.75, ',', "-0,75"},
    {"infinity", std::numeric_limits<double>::infinity(), '.', "inf"},
    {"negative_infinity", -std::numeric_limits<double>::infinity(), '.', "-inf"},
    {"nan", std::numeric_limits<double>::quiet_NaN(), '.', "nan"},
};

class FormatValue : public testing::TestWithParam<FormatRow>
{
};

TEST_P(FormatValue, WritesFixedPointText)
{
    const FormatRow &row = GetParam();
    EXPECT_EQ(formatValue(row.value, QLatin1Char(row.decimalPoint)), QString::fromLatin1(row.text));
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatValue, testing::ValuesIn(formatRows), CaseLabel());

TEST(FormatValue, TextReadsBackAsTheValueForFifteenDigits)
{
    const double values[] = {1.0 / 7.0, 123.456789012345, -98765.4321, 6.02214076e-5};
    for (double value : values) {
        const QString text = formatValue(value, QLatin1Char('.'));
        EXPECT_FALSE(text.contains(QLatin1Char('e'))) << text.toStdString();
        EXPECT_NEAR(text.toDouble(), value, std::fabs(value) * 1e-14) << text.toStdString();
    }
}

} // namespace
