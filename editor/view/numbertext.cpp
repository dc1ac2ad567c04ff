#include "numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>

QString formatValue(double value, QChar decimalPoint)
{
    if (!std::isfinite(value))
        return QString::number(value);

    // The shortest scientific text that reads back exactly: "-d.ddde+XX". The
    // zeros end it for atoi: to_chars writes no terminator.
    char scientific[32] = {};
    char *end = std::to_chars(std::begin(scientific), std::end(scientific), value, std::chars_format::scientific).ptr;
    const char *mark = std::find(scientific, end, 'e');
    const int exponent = std::atoi(mark + 1);

    QString text;
    QString digits;
    for (const char *c = scientific; c != mark; ++c) {
        if (*c == '-')
            text += QLatin1Char('-');
        else if (*c != '.')
            digits += QLatin1Char(*c);
    }

    // The same digits moved to fixed-point: zeros fill in, never further digits.
    const int integerDigits = exponent + 1;
    if (integerDigits <= 0)
        text += QLatin1String("0") + decimalPoint + QString(-integerDigits, QLatin1Char('0')) + digits;
    else if (integerDigits >= digits.size())
        text += digits + QString(integerDigits - digits.size(), QLatin1Char('0'));
    else
        text += digits.left(integerDigits) + decimalPoint + digits.mid(integerDigits);
    return text;
}
