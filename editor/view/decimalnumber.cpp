#include "decimalnumber.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Exponents are held far inside the range of long; a text's own exponent is
// cut to this before any sum, and no number with such an exponent is ever
// expanded to digits (the readers refuse values beyond the extended range).
const long exponentLimit = 1000000000L;
// Digits after the first that write any double exactly.
const int doubleExactDigits = 766;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

DecimalNumber normalized(bool negative, std::string digits, long exponent)
{
    const auto firstNonZero = std::find_if(digits.begin(), digits.end(), [](char c) { return c != '0'; });
    digits.erase(digits.begin(), firstNonZero);
    const auto lastNonZero = std::find_if(digits.rbegin(), digits.rend(), [](char c) { return c != '0'; });
    exponent += long(std::distance(digits.rbegin(), lastNonZero));
    digits.erase(lastNonZero.base(), digits.end());
    if (digits.empty())
        return {};
    return {negative, std::move(digits), exponent};
}

// Both magnitudes as digit strings of the same last place.
struct Aligned
{
    std::string a;
    std::string b;
    long exponent;
};

Aligned aligned(const DecimalNumber &a, const DecimalNumber &b)
{
    const long exponent = std::min(a.exponent, b.exponent);
    Aligned both{a.digits + std::string(size_t(a.exponent - exponent), '0'),
                 b.digits + std::string(size_t(b.exponent - exponent), '0'), exponent};
    const size_t width = std::max(both.a.size(), both.b.size());
    both.a.insert(0, width - both.a.size(), '0');
    both.b.insert(0, width - both.b.size(), '0');
    return both;
}

std::string addedMagnitudes(const std::string &a, const std::string &b)
{
    std::string result(a.size() + 1, '0');
    int carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const int digit = (a[i] - '0') + (b[i] - '0') + carry;
        result[i + 1] = char('0' + digit % 10);
        carry = digit / 10;
    }
    result[0] = char('0' + carry);
    return result;
}

// a - b for a >= b, both of the same width.
std::string subtractedMagnitudes(const std::string &a, const std::string &b)
{
    std::string result(a.size(), '0');
    int borrow = 0;
    for (size_t i = a.size(); i-- > 0;) {
        int digit = (a[i] - '0') - (b[i] - '0') - borrow;
        borrow = digit < 0;
        result[i] = char('0' + digit + 10 * borrow);
    }
    return result;
}

DecimalNumber signedSum(const DecimalNumber &a, const DecimalNumber &b, bool negateB)
{
    const bool bNegative = b.negative != negateB;
    if (b.isZero())
        return a;
    if (a.isZero())
        return {bNegative, b.digits, b.exponent};
    const Aligned both = aligned(a, b);
    if (a.negative == bNegative)
        return normalized(a.negative, addedMagnitudes(both.a, both.b), both.exponent);
    // Equal widths compare as texts.
    if (both.a >= both.b)
        return normalized(a.negative, subtractedMagnitudes(both.a, both.b), both.exponent);
    return normalized(bNegative, subtractedMagnitudes(both.b, both.a), both.exponent);
}

template<typename Float>
Float nearest(const DecimalNumber &number)
{
    if (number.isZero())
        return 0;
    const std::string text = (number.negative ? "-" : "") + number.digits + 'e' + std::to_string(number.exponent);
    // Out of range from_chars leaves the value alone: it rounds to infinity or zero.
    const Float magnitude = number.leadingExponent() > 0 ? std::numeric_limits<Float>::infinity() : 0;
    Float value = number.negative ? -magnitude : magnitude;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Quotient digits beyond which no value of the type, and no point halfway
// between two, has a digit: a float's have at most 113 significant digits, a
// double's at most 769.
template<typename Float>
long exhaustiveDigits()
{
    return std::numeric_limits<Float>::digits == std::numeric_limits<float>::digits ? 130 : 800;
}

template<typename Float>
Float nearestQuotient(const DecimalNumber &a, const DecimalNumber &b)
{
    if (a.isZero())
        return 0;
    const bool negative = a.negative != b.negative;
    const long leading = a.leadingExponent() - b.leadingExponent();
    // Rounding is monotonic: when both ends of the interval a short cut
    // leaves round alike, so does the quotient, as it mostly does.
    const long shortLastPlace = leading - std::numeric_limits<Float>::max_digits10 - 3;
    const DecimalQuotient shortCut = truncatedQuotient(a, b, shortLastPlace);
    const Float low = nearest<Float>(shortCut.value);
    if (shortCut.exact || low == nearest<Float>(sum(shortCut.value, DecimalNumber{negative, "1", shortLastPlace})))
        return low;
    // Near a rounding boundary: cut where no boundary can lie further down,
    // and let a digit below the cut stand for what was cut off.
    const long lastPlace = leading - exhaustiveDigits<Float>();
    const DecimalQuotient cut = truncatedQuotient(a, b, lastPlace);
    if (cut.exact)
        return nearest<Float>(cut.value);
    return nearest<Float>(sum(cut.value, DecimalNumber{negative, "1", lastPlace - 1}));
}

} // namespace

std::optional<DecimalNumber> parseDecimal(const char *begin, const char *end)
{
    const char *c = begin;
    const bool negative = c != end && *c == '-';
    if (negative)
        ++c;
    std::string digits;
    long fractionDigits = 0;
    bool point = false;
    for (; c != end && (isDigit(*c) || (*c == '.' && !point)); ++c) {
        if (*c == '.') {
            point = true;
        } else {
            digits += *c;
            fractionDigits += point;
        }
    }
    if (digits.empty())
        return std::nullopt;

    long exponent = 0;
    if (c != end && (*c == 'e' || *c == 'E')) {
        ++c;
        const bool negativeExponent = c != end && *c == '-';
        if (c != end && (*c == '-' || *c == '+'))
            ++c;
        if (c == end)
            return std::nullopt;
        for (; c != end && isDigit(*c); ++c)
            exponent = std::min(exponent * 10 + (*c - '0'), exponentLimit);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (c != end)
        return std::nullopt;
    return normalized(negative, std::move(digits), exponent - fractionDigits);
}

DecimalNumber shortestDecimalOf(double value)
{
    char text[32];
    const char *end = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::scientific).ptr;
    return parseDecimal(text, end).value_or(DecimalNumber());
}

DecimalNumber exactDecimalOf(double value)
{
    char text[doubleExactDigits + 16];
    const char *end = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::scientific,
                                    doubleExactDigits)
                          .ptr;
    return parseDecimal(text, end).value_or(DecimalNumber());
}

DecimalNumber sum(const DecimalNumber &a, const DecimalNumber &b)
{
    return signedSum(a, b, false);
}

DecimalNumber difference(const DecimalNumber &a, const DecimalNumber &b)
{
    return signedSum(a, b, true);
}

DecimalNumber product(const DecimalNumber &a, const DecimalNumber &b)
{
    if (a.isZero() || b.isZero())
        return {};
    std::string digits(a.digits.size() + b.digits.size(), '0');
    for (size_t i = a.digits.size(); i-- > 0;) {
        int carry = 0;
        for (size_t j = b.digits.size(); j-- > 0;) {
            const int cell = (digits[i + j + 1] - '0') + (a.digits[i] - '0') * (b.digits[j] - '0') + carry;
            digits[i + j + 1] = char('0' + cell % 10);
            carry = cell / 10;
        }
        digits[i] = char(digits[i] + carry);
    }
    return normalized(a.negative != b.negative, std::move(digits), a.exponent + b.exponent);
}

DecimalQuotient truncatedQuotient(const DecimalNumber &a, const DecimalNumber &b, long lastPlace)
{
    if (a.isZero())
        return {{}, true};
    std::uint64_t divisor = 0;
    for (char digit : b.digits)
        divisor = divisor * 10 + std::uint64_t(digit - '0');

    // The quotient's digits as those of (digits of a, then zeros) / divisor,
    // down to the place lastPlace; beyond a's digits only zeros come down.
    const long places = a.exponent - b.exponent - lastPlace;
    const long dividendDigits = std::max(long(a.digits.size()) + places, 0L);
    std::string digits;
    digits.reserve(size_t(dividendDigits));
    std::uint64_t remainder = 0;
    for (long i = 0; i < dividendDigits; ++i) {
        const int digit = i < long(a.digits.size()) ? a.digits[size_t(i)] - '0' : 0;
        remainder = remainder * 10 + std::uint64_t(digit);
        digits += char('0' + remainder / divisor);
        remainder %= divisor;
    }
    // Digits of a below the last place: what they hold is cut off.
    bool cutOff = remainder != 0;
    for (size_t i = size_t(dividendDigits); i < a.digits.size(); ++i)
        cutOff = cutOff || a.digits[i] != '0';
    return {normalized(a.negative != b.negative, std::move(digits), lastPlace), !cutOff};
}

DecimalNumber roundedDecimal(const DecimalNumber &number, long lastPlace)
{
    const DecimalNumber half{number.negative, "5", lastPlace - 1};
    return truncatedQuotient(sum(number, half), DecimalNumber{false, "1", 0}, lastPlace).value;
}

double toDouble(const DecimalNumber &number)
{
    return nearest<double>(number);
}

double nearestDoubleQuotient(const DecimalNumber &a, const DecimalNumber &b)
{
    return nearestQuotient<double>(a, b);
}

float nearestFloatQuotient(const DecimalNumber &a, const DecimalNumber &b)
{
    return nearestQuotient<float>(a, b);
}

QString fixedPointText(const DecimalNumber &number, QChar decimalPoint)
{
    if (number.isZero())
        return QStringLiteral("0");
    QString text = number.negative ? QStringLiteral("-") : QString();
    const QString digits = QString::fromStdString(number.digits);
    const long integerDigits = long(digits.size()) + number.exponent;
    if (integerDigits <= 0)
        text += QLatin1Char('0') + decimalPoint + QString(int(-integerDigits), QLatin1Char('0')) + digits;
    else if (number.exponent >= 0)
        text += digits + QString(int(number.exponent), QLatin1Char('0'));
    else
        text += digits.left(int(integerDigits)) + decimalPoint + digits.mid(int(integerDigits));
    return text;
}
