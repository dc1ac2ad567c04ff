/*
 * Converts numbers to and from the text a user edits, always in fixed-point form with the given
 * decimal character. The two formatters let std::to_chars write scientific text, then
 * fixedPointFromScientific moves the decimal point by the exponent. readNumber maps the user's
 * decimal character to '.' and parses the same ASCII text with std::from_chars into long double,
 * double and float, plus an exact decimal. It also counts the significant digits to tell whether
 * the text means more than a double holds.
 */
#include "numbertext.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

namespace {

// The digits of a scientific text "-d.ddde+XX" moved to fixed-point: zeros
// fill in, never further digits.
QString fixedPointFromScientific(const char *begin, const char *end, QChar decimalPoint)
{
    const char *mark = std::find(begin, end, 'e');
    // from_chars for int takes a leading '-' but not '+', so "1.5e+03" is read from "03", giving
    // exponent 3.
    const char *exponentStart = mark + 1 < end && mark[1] == '+' ? mark + 2 : mark + 1;
    int exponent = 0;
    std::from_chars(exponentStart, end, exponent);

    QString text;
    QString digits;
    for (const char *c = begin; c != mark; ++c) {
        if (*c == '-')
            text += QLatin1Char('-');
        else if (*c != '.')
            digits += QLatin1Char(*c);
    }
    // At least one digit is kept, so zero stays "0". With five digits, 1.5 comes as "1.5000e+00"
    // and leaves "15".
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    // "1.25e-03" gives digits "125" and integerDigits -2, so "0.00125". "1.5e+03" gives 4 against
    // two digits, so "1500". "1.25e+00" gives 1, so "1.25".
    const int integerDigits = exponent + 1;
    if (integerDigits <= 0)
        text += QLatin1String("0") + decimalPoint + QString(-integerDigits, QLatin1Char('0')) + digits;
    else if (integerDigits >= digits.size())
        text += digits + QString(integerDigits - digits.size(), QLatin1Char('0'));
    else
        text += digits.left(integerDigits) + decimalPoint + digits.mid(integerDigits);
    return text;
}

} // namespace

QString formatValue(double value, QChar decimalPoint)
{
    if (!std::isfinite(value))
        return QString::number(value);

    // The shortest scientific text that reads back exactly.
    char scientific[32];
    // Without a precision, to_chars writes the shortest digits that round-trip; 32 chars hold any
    // double in this form.
    const char *end = std::to_chars(std::begin(scientific), std::end(scientific), value,
                                    std::chars_format::scientific).ptr;
    return fixedPointFromScientific(scientific, end, decimalPoint);
}

QString formatExtendedValue(long double value, int significantDigits, QChar decimalPoint)
{
    char scientific[64];
    const char *end = std::to_chars(std::begin(scientific), std::end(scientific), value,
                                    std::chars_format::scientific, std::clamp(significantDigits, 1, 40) - 1).ptr;
    return fixedPointFromScientific(scientific, end, decimalPoint);
}

std::optional<NumberReading> readNumber(const QString &text, QChar decimalPoint)
{
    QString trimmed = text.trimmed();
    // from_chars takes no plus sign in front; one sign at most.
    if (trimmed.startsWith(QLatin1Char('+'))) {
        // Once the plus is gone, from_chars would accept a following minus, so "+-1" is refused
        // here.
        trimmed.remove(0, 1);
        if (trimmed.startsWith(QLatin1Char('-')))
            return std::nullopt;
    }
    QByteArray ascii;
    ascii.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        // With ',' as the decimal character, "1.5" and "1,000.5" are refused rather than read in
        // part.
        if (c == decimalPoint)
            ascii += '.';
        else if (c == QLatin1Char('.') || c == QLatin1Char(',') || c.unicode() > 127)
            return std::nullopt;
        else
            ascii += char(c.unicode());
    }
    if (ascii.isEmpty())
        return std::nullopt;

    const char *begin = ascii.constData();
    const char *end = begin + ascii.size();
    NumberReading reading;
    const std::from_chars_result extended = std::from_chars(begin, end, reading.extended);
    // Trailing characters such as "12abc" make the whole text no number.
    if (extended.ec != std::errc() || extended.ptr != end)
        return std::nullopt;
    // Out of the double range from_chars leaves the double alone.
    reading.value = static_cast<double>(reading.extended);
    const std::from_chars_result narrow = std::from_chars(begin, end, reading.value);
    // Out of the float range from_chars leaves the float alone: it rounds to
    // infinity or zero.
    const bool large = std::fabs(reading.extended) > 1;
    // "1e50" seeds HUGE_VALF, "1e-50" seeds 0.0f, and "-1e-50" seeds -0.0f, keeping the sign.
    reading.single = std::signbit(reading.extended) ? (large ? -HUGE_VALF : -0.0f) : (large ? HUGE_VALF : 0.0f);
    std::from_chars(begin, end, reading.single);
    if (std::isfinite(reading.extended))
        reading.exact = parseDecimal(begin, end);

    const char *mantissaEnd = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
    const char *first = std::find_if(begin, mantissaEnd, [](char c) { return c >= '1' && c <= '9'; });
    const char *last = mantissaEnd;
    while (last > first && !(last[-1] >= '1' && last[-1] <= '9'))
        --last;
    // The digits run from the first to the last nonzero digit of the mantissa, with '.' not
    // counted. "0.0012300e5" counts 3 and "100.5" counts 4.
    const long significantDigits = std::count_if(first, last, [](char c) { return c >= '0' && c <= '9'; });
    // A double parse out of range, or more than max_digits10 (17) significant digits, marks the
    // text as meaning the extended value.
    reading.beyondDouble =
        narrow.ec != std::errc() || significantDigits > std::numeric_limits<double>::max_digits10;
    return reading;
}
