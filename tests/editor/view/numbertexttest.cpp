/*
 * Checks the number text helpers with table-driven gtest suites. formatValue turns a double into
 * fixed-point text with a chosen decimal character, readNumber parses text into an optional
 * NumberReading, and formatExtendedValue writes a long double rounded to a given number of digits.
 * Each row struct is fed through TestWithParam and ValuesIn, with CaseLabel as the name generator.
 * Two further tests require that formatValue's text reads back as the value: for some fixed values
 * within a close tolerance, and for the shared exactValues set with the same bits, using both a
 * point and the German locale's decimal character.
 */
#include "numbertext.h"

#include "caselabel.h"
#include "exactvalues.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

// One formatValue case: the value, the decimal character passed in, and the exact text expected
// back.
struct FormatRow
{
    std::string label;
    double value;
    char decimalPoint;
    const char *text;
};

// The rows expect the fewest digits that still identify the double: 0.1 stays "0.1", while 0.1 +
// 0.2 needs all 17 to differ from 0.3. Very large and very small magnitudes are written out in
// full with no exponent, and non-finite values come out as inf, -inf and nan.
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
    // Compares whole strings, so an extra trailing zero, an exponent or the wrong decimal
    // character fails the row.
    EXPECT_EQ(formatValue(row.value, QLatin1Char(row.decimalPoint)), QString::fromLatin1(row.text));
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatValue, testing::ValuesIn(formatRows), CaseLabel());

TEST(FormatValue, TextReadsBackAsTheValueForFifteenDigits)
{
    const double values[] = {1.0 / 7.0, 123.456789012345, -98765.4321, 6.02214076e-5};
    for (double value : values) {
        const QString text = formatValue(value, QLatin1Char('.'));
        // No exponent is allowed even for 6.02214076e-5, which must be written with leading zeros
        // after the point.
        EXPECT_FALSE(text.contains(QLatin1Char('e'))) << text.toStdString();
        // The tolerance scales with the value's magnitude, for example about 1.2e-12 for
        // 123.456789012345.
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
    // Worked example: "0.30000000000000004" gives the digit string 030000000000000004, with the
    // first nonzero digit at 1 and the last at 17, so 17; the text of 1e23 gives 1, since its
    // trailing zeros count for nothing.
    const int first = digits.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
    const int last = digits.lastIndexOf(QRegularExpression(QStringLiteral("[1-9]")));
    // Text with no nonzero digit, such as "-0", gives 0 rather than a negative count.
    return first < 0 ? 0 : last - first + 1;
}

class ExactText : public testing::TestWithParam<ExactValue>
{
};

// Each exact value must pass three checks with a point: no exponent, at most 17 significant
// digits, and a bit-identical read-back compared with sameBits.
TEST_P(ExactText, ReadsBackAsTheSameBitsInBothDecimalCharacters)
{
    const double value = GetParam().value;

    const QString text = formatValue(value, QLatin1Char('.'));
    EXPECT_FALSE(text.contains(QLatin1Char('e'))) << text.toStdString();
    // Seventeen significant digits are enough to tell any two doubles apart, so more digits would
    // only be padding.
    EXPECT_LE(significantDigits(text), 17) << text.toStdString();
    bool ok = false;
    EXPECT_TRUE(sameBits(text.toDouble(&ok), value)) << text.toStdString();
    EXPECT_TRUE(ok);

    // The German decimal character is a comma, so this half checks that the text also parses with
    // that locale's own reader.
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString comma = formatValue(value, german.decimalPoint());
    EXPECT_TRUE(sameBits(german.toDouble(comma, &ok), value)) << comma.toStdString();
    EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(Values, ExactText, testing::ValuesIn(exactValues), CaseLabel());

// One readNumber case: the input, the decimal character, whether a reading is expected, the double
// it should hold and whether the text carried more than a double can.
struct ReadRow
{
    std::string label;
    const char *text;
    char decimalPoint;
    bool isNumber;
    double value;
    bool beyondDouble;
};

// The rows accept surrounding white space, one sign, exponents and inf, and reject group
// separators, hexadecimal, trailing words and empty text. Eighteen significant digits set
// beyondDouble even though the double matches the seventeen-digit one; 1e400 sets it because it
// overflows to HUGE_VAL, and 1e99999 is not read at all.
const ReadRow readRows[] = {
    {"plain", "1.5", '.', true, 1.5, false},
    {"white_space_around", " \t-2.5\r", '.', true, -2.5, false},
    {"plus_sign", "+2", '.', true, 2, false},
    {"two_signs", "+-2", '.', false, 0, false},
    {"exponent", "3e-1", '.', true, 0.3, false},
    {"exponent_with_plus", "1.5E+3", '.', true, 1500, false},
    {"comma_as_decimal_character", "-0,25", ',', true, -0.25, false},
    {"group_separator_comma", "1,000", '.', false, 0, false},
    {"group_separator_point", "1.000", ',', false, 0, false},
    {"word", "abc", '.', false, 0, false},
    {"empty", "", '.', false, 0, false},
    {"trailing_word", "2x", '.', false, 0, false},
    {"hexadecimal", "0x10", '.', false, 0, false},
    {"non_ascii_digits", "\xd9\xa1", '.', false, 0, false},
    {"infinity", "-inf", '.', true, -HUGE_VAL, false},
    {"negative_zero", "-0", '.', true, -0.0, false},
    {"seventeen_digits_mean_a_double", "0.30000000000000004", '.', true, 0.1 + 0.2, false},
    {"eighteen_digits_mean_more", "0.300000000000000044", '.', true, 0.1 + 0.2, true},
    {"trailing_zeros_are_no_digits", "1000000000000000000000000", '.', true, 1e24, false},
    {"beyond_the_double_range", "1e400", '.', true, HUGE_VAL, true},
    {"beyond_the_extended_range", "1e99999", '.', false, 0, false},
};

class ReadNumber : public testing::TestWithParam<ReadRow>
{
};

TEST_P(ReadNumber, ReadsNumbersWithoutGroupSeparators)
{
    const ReadRow &row = GetParam();
    const std::optional<NumberReading> reading =
        readNumber(QString::fromUtf8(row.text), QLatin1Char(row.decimalPoint));
    // ASSERT ends the case when presence differs, so the checks below never dereference an empty
    // optional.
    ASSERT_EQ(reading.has_value(), row.isNumber);
    if (!reading)
        return;
    EXPECT_TRUE(sameBits(reading->value, row.value)) << reading->value;
    EXPECT_EQ(reading->beyondDouble, row.beyondDouble);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadNumber, testing::ValuesIn(readRows), CaseLabel());

TEST(ReadNumber, KeepsDigitsBeyondADoublesInTheExtendedValue)
{
    // The eighteenth digit is lost in value but must survive in extended, so extended equals the
    // long double literal and differs from value widened.
    const std::optional<NumberReading> reading = readNumber(QStringLiteral("0.300000000000000044"), QLatin1Char('.'));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->extended, 0.300000000000000044L);
    EXPECT_NE(reading->extended, static_cast<long double>(reading->value));
}

// digits is the number of significant digits to round to; zeros left at the end after rounding are
// dropped, as the 1.5 row shows.
struct ExtendedFormatRow
{
    std::string label;
    long double value;
    int digits;
    char decimalPoint;
    std::string text;
};

// 2/3 at 5 digits gives 0.66667; 1.03e310 lies beyond the double range and fits only the long
// double, and its text is 103 followed by 308 zeros, the 311 integer digits of 103 times 10^308;
// -1.25e-5 at 3 digits gives -0.0000125.
const ExtendedFormatRow extendedFormatRows[] = {
    {"rounds_to_the_digits", 2.0L / 3.0L, 5, '.', "0.66667"},
    {"trailing_zeros_go", 1.5L, 20, ',', "1,5"},
    {"beyond_the_double_range_without_exponent", 1.03e310L, 3, '.', "103" + std::string(308, '0')},
    {"negative_zero", -0.0L, 17, '.', "-0"},
    {"small", -1.25e-5L, 3, '.', "-0.0000125"},
};

class FormatExtendedValue : public testing::TestWithParam<ExtendedFormatRow>
{
};

TEST_P(FormatExtendedValue, WritesFixedPointTextWithTheGivenDigits)
{
    const ExtendedFormatRow &row = GetParam();
    EXPECT_EQ(formatExtendedValue(row.value, row.digits, QLatin1Char(row.decimalPoint)), QString::fromStdString(row.text));
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatExtendedValue, testing::ValuesIn(extendedFormatRows), CaseLabel());

} // namespace
