#pragma once

#include <QChar>
#include <QString>

#include <optional>
#include <string>

// A finite number exactly as a decimal text writes it, so that whether it is
// whole, and its whole part, follow from its digits and not from a rounding to
// a binary floating-point value.
struct DecimalNumber
{
    bool negative = false;
    // Without leading or trailing zeros; empty for zero.
    std::string digits;
    // The value is digits × 10^exponent.
    long exponent = 0;

    bool isZero() const { return digits.empty(); }
    bool isWhole() const { return exponent >= 0; }
    // The exponent of the leading digit, for a non-zero number.
    long leadingExponent() const { return exponent + long(digits.size()) - 1; }
};

// A text of the C number format without a sign in front other than "-":
// digits with at most one ".", and an optional exponent. Empty when the text
// is not of that form.
std::optional<DecimalNumber> parseDecimal(const char *begin, const char *end);

// The value that the shortest text of `value` writes; `value` must be finite.
DecimalNumber shortestDecimalOf(double value);

// The exact value of a finite double.
DecimalNumber exactDecimalOf(double value);

DecimalNumber sum(const DecimalNumber &a, const DecimalNumber &b);
DecimalNumber difference(const DecimalNumber &a, const DecimalNumber &b);
DecimalNumber product(const DecimalNumber &a, const DecimalNumber &b);

// a / b truncated toward zero to a multiple of 10^lastPlace, and whether
// nothing was cut off. b must be non-zero with at most 18 digits.
struct DecimalQuotient
{
    DecimalNumber value;
    bool exact = false;
};
DecimalQuotient truncatedQuotient(const DecimalNumber &a, const DecimalNumber &b, long lastPlace);

// The number rounded half away from zero to a multiple of 10^lastPlace.
DecimalNumber roundedDecimal(const DecimalNumber &number, long lastPlace);

// The nearest double; infinite beyond its range, zero below it.
double toDouble(const DecimalNumber &number);

// a / b rounded once to the nearest double or float; b as for truncatedQuotient.
double nearestDoubleQuotient(const DecimalNumber &a, const DecimalNumber &b);
float nearestFloatQuotient(const DecimalNumber &a, const DecimalNumber &b);

// Fixed-point text, never an exponent.
QString fixedPointText(const DecimalNumber &number, QChar decimalPoint);
