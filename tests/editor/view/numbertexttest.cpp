#include "numbertext.h"

#include "caselabel.h"
#include "exactvalues.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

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
    {"third", 1.0 / 3.0, '.', "0.3333333333333333"},
    {"tenth_stays_short", 0.1, '.', "0.1"},
    {"pi_keeps_its_last_digits", M_PI, '.', "3.141592653589793"},
    {"sum_that_is_not_three_tenths", 0.1 + 0.2, '.', "0.30000000000000004"},
    {"seventeen_digits_with_comma", 123456789.12345679, ',', "123456789,12345679"},
    {"digits_beyond_the_seventeenth_are_zeros", 1e23, '.', "100000000000000000000000"},
    {"negative_zero_keeps_its_sign", -0.0, '.', "-0"},
    {"third_of_ten_to_the_minus_seven", 1e-7 / 3, '.', "0.000000033333333333333334"},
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

// Digits between the first and the last that is not zero.
int significantDigits(const QString &text)
{
    QString digits;
    for (QChar c : text) {
        if (c.isDigit())
            digits += c;
    }
    const int first = digits.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
    const int last = digits.lastIndexOf(QRegularExpression(QStringLiteral("[1-9]")));
    return first < 0 ? 0 : last - first + 1;
}

class ExactText : public testing::TestWithParam<ExactValue>
{
};

TEST_P(ExactText, ReadsBackAsTheSameBitsInBothDecimalCharacters)
{
    const double value = GetParam().value;

    const QString text = formatValue(value, QLatin1Char('.'));
    EXPECT_FALSE(text.contains(QLatin1Char('e'))) << text.toStdString();
    EXPECT_LE(significantDigits(text), 17) << text.toStdString();
    bool ok = false;
    EXPECT_TRUE(sameBits(text.toDouble(&ok), value)) << text.toStdString();
    EXPECT_TRUE(ok);

    const QLocale german(QLocale::German, QLocale::Germany);
    const QString comma = formatValue(value, german.decimalPoint());
    EXPECT_TRUE(sameBits(german.toDouble(comma, &ok), value)) << comma.toStdString();
    EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(Values, ExactText, testing::ValuesIn(exactValues), CaseLabel());

} // namespace
