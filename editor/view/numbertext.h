#pragma once

#include "decimalnumber.h"

#include <QChar>
#include <QString>

#include <optional>

// Text of a value that the user edits or copies: fixed-point, never an
// exponent, with the fewest significant digits (at most 17) that read back as
// the very same double, so a value survives the trip through text unchanged.
QString formatValue(double value, QChar decimalPoint);

// A finite extended-precision value as fixed-point text with the given number
// of significant digits, trailing zeros removed: for display values that need
// more digits or range than a double has.
QString formatExtendedValue(long double value, int significantDigits, QChar decimalPoint);

// A number read from text, correctly rounded to a double, to a float and to
// extended precision, each straight from the text.
struct NumberReading
{
    double value = 0;
    // Infinite or zero where the text lies beyond the float range.
    float single = 0;
    long double extended = 0;
    // What the digits write, for a finite text.
    std::optional<DecimalNumber> exact;
    // More significant digits than a double's shortest text has, or a value
    // beyond the double range: the text means the extended value.
    bool beyondDouble = false;
};

// A number as a user types or pastes it: optional sign, digits with the given
// decimal character, optional exponent, or inf and nan; surrounding white
// space ignored. Group separators are refused, not skipped: "1,000" means 1
// where the comma is the decimal character, and this program never writes
// them. Empty when the text is no number or lies beyond even the extended
// range.
std::optional<NumberReading> readNumber(const QString &text, QChar decimalPoint);
