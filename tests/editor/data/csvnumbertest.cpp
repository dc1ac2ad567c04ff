#include "caselabel.h"
#include "csvnumber.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

// What the CSV reader has always taken for a field.
double qtValue(const QByteArray &text, bool *ok)
{
    // A failed conversion counts as 0.0, so csvFieldValue must also give +0.0, bit for bit, for
    // text that is no number.
    const double value = QString::fromUtf8(text).toDouble(ok);
    return *ok ? value : 0.0;
}

std::uint64_t bits(double value)
{
    std::uint64_t word = 0;
    // memcpy reads the double's bytes as an integer without breaking aliasing rules.
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// Bit for bit, so that NaN equals NaN and -0 differs from 0.
void expectSameAsQt(const QByteArray &text)
{
    bool isNumber = false;
    // The parser takes begin and end pointers rather than a terminated string, which is how the
    // NulInside case can hold a zero byte mid-field.
    const double fast = csvFieldValue(text.constData(), text.constData() + text.size(), &isNumber);
    bool converted = false;
    const double reference = qtValue(text, &converted);
    EXPECT_EQ(bits(fast), bits(reference)) << '"' << text.toStdString() << "\" gives " << fast << ", Qt " << reference;
    EXPECT_EQ(isNumber, converted) << '"' << text.toStdString() << '"';
}

struct FieldCase
{
    std::string label;
    QByteArray text;
};

class CsvFieldValueTest : public testing::TestWithParam<FieldCase>
{
};

TEST_P(CsvFieldValueTest, GivesWhatQtGives)
{
    expectSameAsQt(GetParam().text);
}

// Digits beyond the 17 that tell doubles apart, up to far beyond any
// shortcut of a parser: 2^53 + 1 is exactly half way between two doubles, and
// a 1 after 800 zeros decides the rounding.
QByteArray halfWayWithTail(int zeros)
{
    return "9007199254740993." + QByteArray(zeros, '0') + "1";
}

// Only inputs are listed: the expected result of each case is whatever Qt gives.
// halfWayWithTail(3) puts the deciding 1 after only three zeros, next to the 800-zero case.
INSTANTIATE_TEST_SUITE_P(
    Texts, CsvFieldValueTest,
    testing::Values(
        FieldCase{"Integer", "42"}, FieldCase{"Decimal", "3.25"}, FieldCase{"Negative", "-17.5"},
        FieldCase{"PlusSign", "+2.5"}, FieldCase{"TwoSigns", "+-1"}, FieldCase{"MinusPlus", "-+1"},
        FieldCase{"DoubleMinus", "--1"}, FieldCase{"LoneSign", "-"}, FieldCase{"LonePoint", "."},
        FieldCase{"LeadingPoint", ".5"}, FieldCase{"SignedLeadingPoint", "-.5"}, FieldCase{"TrailingPoint", "7."},
        FieldCase{"TwoPoints", "1.2.3"}, FieldCase{"LeadingZeros", "00012.50"}, FieldCase{"Exponent", "1e5"},
        FieldCase{"CapitalExponent", "2.5E-3"}, FieldCase{"PlusExponent", "1e+05"},
        FieldCase{"ExponentWithoutDigits", "1e"}, FieldCase{"ExponentSignOnly", "1e-"},
        FieldCase{"PointBeforeExponent", "5.e3"}, FieldCase{"PointAndExponentOnly", ".e3"},
        FieldCase{"TwoExponents", "1e2e3"}, FieldCase{"FortranExponent", "1d5"}, FieldCase{"Zero", "0"},
        FieldCase{"NegativeZero", "-0"}, FieldCase{"NegativeZeroPoint", "-0.000"},
        FieldCase{"ZeroHugeExponent", "-0e999999999999"}, FieldCase{"Overflow", "1e400"},
        FieldCase{"NegativeOverflow", "-1.8e308"}, FieldCase{"LargestDouble", "1.7976931348623157e308"},
        FieldCase{"Underflow", "1e-400"}, FieldCase{"NegativeUnderflow", "-1e-400"},
        FieldCase{"UnderflowNearSmallest", "2e-324"}, FieldCase{"Subnormal", "4.9e-324"},
        FieldCase{"SmallestNormal", "2.2250738585072014e-308"}, FieldCase{"HugeExponent", "1e99999999999999999999"},
        FieldCase{"TinyExponent", "1e-99999999999999999999"},
        FieldCase{"ManyDigits", "3.14159265358979323846264338327950288419716939937510582097494459"},
        FieldCase{"ManyIntegerDigits", QByteArray(400, '9')},
        FieldCase{"ManyLeadingZeros", "0." + QByteArray(500, '0') + "1"},
        FieldCase{"HalfWayRoundsToEven", "9007199254740993"}, FieldCase{"HalfWayWithTail", halfWayWithTail(800)},
        FieldCase{"HalfWayWithShortTail", halfWayWithTail(3)}, FieldCase{"SpacesAround", "  12.5  "},
        FieldCase{"TabsAndNewline", "\t7\r\n"}, FieldCase{"CarriageReturn", "3\r"}, FieldCase{"VerticalTab", "\v8\f"},
        FieldCase{"SpaceInside", "1 2"}, FieldCase{"SpaceAfterSign", "- 1"}, FieldCase{"Empty", ""},
        FieldCase{"BlanksOnly", " \t\r\n"}, FieldCase{"NoBreakSpace", "\xc2\xa0" "3"},
        FieldCase{"NextLine", "4\xc2\x85"}, FieldCase{"IdeographicSpace", "\xe3\x80\x80" "5"},
        FieldCase{"ByteOrderMark", "\xef\xbb\xbf" "1.5"}, FieldCase{"MinusSign", "\xe2\x88\x92" "5"},
        FieldCase{"FullwidthDigit", "\xef\xbc\x91"}, FieldCase{"InvalidUtf8", "1\xff"},
        FieldCase{"Latin1Byte", "\xb5" "3"}, FieldCase{"NulInside", QByteArray("1\0" "2", 3)},
        FieldCase{"Inf", "inf"}, FieldCase{"PlusInf", "+inf"}, FieldCase{"MinusInf", "-inf"},
        FieldCase{"CapitalInf", "INF"}, FieldCase{"MixedCaseInf", "Inf"}, FieldCase{"Infinity", "infinity"},
        FieldCase{"SpacedInf", " -inf\n"}, FieldCase{"Nan", "nan"}, FieldCase{"CapitalNan", "NaN"},
        FieldCase{"MinusNan", "-nan"}, FieldCase{"PlusNan", "+nan"}, FieldCase{"NanPayload", "nan(123)"},
        FieldCase{"Hexadecimal", "0x1A"}, FieldCase{"HexadecimalFloat", "0x1p3"}, FieldCase{"Octal", "017"},
        FieldCase{"Binary", "0b101"}, FieldCase{"Text", "abc"}, FieldCase{"QuotedNumber", "\"7\""},
        FieldCase{"GroupSeparator", "1,000"}, FieldCase{"Percent", "5%"}, FieldCase{"Currency", "$5"}),
    CaseLabel());

// Numbers as programs write them, with every length of digits.
TEST(CsvFieldValueRandomTest, PrintedDoublesGiveWhatQtGives)
{
    // A fixed seed makes every run draw the same texts.
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<std::uint64_t> anyBits;
    std::uniform_int_distribution<int> precision(1, 25);
    for (int i = 0; i < 20000; ++i) {
        // Any 64-bit pattern is allowed, so NaNs, infinities, subnormals and both zeros all occur.
        std::uint64_t word = anyBits(random);
        double value = 0;
        std::memcpy(&value, &word, sizeof value);
        // Formats cycle through g, e and f by index. Precisions up to 25 go past the 17 digits
        // that tell doubles apart.
        const char format = "gef"[i % 3];
        // Format 'f' writes every integer digit, so in that format magnitudes from 1e30 up are
        // skipped, as are infinities and NaN, for which the comparison is false.
        if (format == 'f' && !(std::abs(value) < 1e30))
            continue;
        expectSameAsQt(QByteArray::number(value, format, precision(random)));
    }
}

} // namespace
