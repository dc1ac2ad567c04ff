#include "csvnumber.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <system_error>

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Only digits, signs, the decimal point and the exponent mark: the bytes a
// plain decimal number consists of.
bool isNumberByte(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// The text ends at a NUL byte, as a QByteArray's does for QString::fromUtf8.
double qtFieldValue(const char *begin, const char *end, bool *isNumber)
{
    const double value = QString::fromUtf8(begin, int(qstrnlen(begin, uint(end - begin)))).toDouble(isNumber);
    return *isNumber ? value : 0.0;
}

} // namespace

double csvFieldValue(const char *begin, const char *end, bool *isNumber)
{
    const char *first = begin;
    const char *last = end;
    while (first != last && isAsciiSpace(*first))
        ++first;
    while (last != first && isAsciiSpace(last[-1]))
        --last;
    // Nothing but white space: no number.
    if (first == last) {
        *isNumber = false;
        return 0.0;
    }
    for (const char *c = first; c != last; ++c) {
        if (!isNumberByte(*c))
            return qtFieldValue(begin, end, isNumber);
    }
    // from_chars knows no plus sign; Qt takes one, but never two signs.
    const char *number = first;
    if (number != last && *number == '+') {
        ++number;
        if (number != last && (*number == '+' || *number == '-'))
            return qtFieldValue(begin, end, isNumber);
    }
    double value = 0.0;
    const std::from_chars_result parsed = std::from_chars(number, last, value);
    // Overflow, underflow and anything from_chars leaves unread are rare:
    // Qt decides those.
    if (parsed.ec != std::errc() || parsed.ptr != last)
        return qtFieldValue(begin, end, isNumber);
    if (value == 0.0) {
        // A zero from digits that are not all 0 is an underflow, which Qt
        // refuses.
        for (const char *c = number; c != last && *c != 'e' && *c != 'E'; ++c) {
            if (*c >= '1' && *c <= '9')
                return qtFieldValue(begin, end, isNumber);
        }
    }
    *isNumber = true;
    return value;
}
