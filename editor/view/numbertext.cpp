#include "numbertext.h"

#include <cmath>

QString formatValue(double value, QChar decimalPoint)
{
    // A negative precision makes QString::number write 6 digits after the
    // point; non-finite values take that road too, without an integer cast
    // of an infinite number.
    int precision = -1;
    if (value == 0)
        precision = 1;
    else if (std::isfinite(value))
        precision = int(15 - std::ceil(std::log10(std::fabs(value))));

    QString text = QString::number(value, 'f', precision);
    if (text.contains(QLatin1Char('.'))) {
        int end = text.size();
        while (text.at(end - 1) == QLatin1Char('0'))
            --end;
        if (text.at(end - 1) == QLatin1Char('.'))
            --end;
        text.truncate(end);
    }
    if (decimalPoint != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalPoint);
    return text;
}
