#include "clipboardnumber.h"

#include "decimalnumber.h"
#include "numbertext.h"
#include "unitconversion.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// How far a value converted in display units and back may lie from the
// whole number it was, relative to it: a few roundings of a double.
const long double conversionError = 4 * std::numeric_limits<double>::epsilon();
// Digits enough to pin down any extended-precision value.
const int extendedDigits = std::numeric_limits<long double>::max_digits10;

bool storesSameElement(Dataset::DataType type, double a, double b)
{
    switch (type) {
    case Dataset::Float32: {
        const float x = static_cast<float>(a);
        const float y = static_cast<float>(b);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Dataset::Float64:
        return std::memcmp(&a, &b, sizeof a) == 0;
    case Dataset::Int32:
        return Dataset::narrowToInt32(a) == Dataset::narrowToInt32(b);
    }
    return false;
}

// Scale and offset with no more digits than a double keeps of any decimal
// text were written as those very decimals (a millimetre is exactly 1/1000 m),
// so the stored value a text stands for follows from its digits exactly.
// Longer ones are roundings of numbers without end (1/60, 180/pi): the stored
// value is known only as closely as they are.
struct DecimalConversion
{
    DecimalNumber scale;
    DecimalNumber offset;
};

std::optional<DecimalConversion> decimalConversion(DisplayUnits units)
{
    if (!units.conversion)
        return DecimalConversion{DecimalNumber{false, "1", 0}, {}};
    if (!std::isfinite(units.conversion->scale) || !std::isfinite(units.conversion->offset))
        return std::nullopt;
    DecimalConversion decimal{shortestDecimalOf(units.conversion->scale),
                              units.relativeQuantity ? DecimalNumber() : shortestDecimalOf(units.conversion->offset)};
    const size_t heldDigits = std::numeric_limits<double>::digits10;
    if (decimal.scale.isZero() || decimal.scale.digits.size() > heldDigits || decimal.offset.digits.size() > heldDigits)
        return std::nullopt;
    return decimal;
}

DecimalNumber displayed(const DecimalNumber &stored, const DecimalConversion &conversion)
{
    return sum(product(stored, conversion.scale), conversion.offset);
}

DecimalNumber displayOffsetRemoved(const DecimalNumber &display, const DecimalConversion &conversion)
{
    return difference(display, conversion.offset);
}

bool int32Holds(double whole)
{
    return whole >= std::numeric_limits<qint32>::min() && whole <= std::numeric_limits<qint32>::max();
}

// An Int32 element keeps the whole part of what the text stands for.
PastedNumber wholeNumber(const DecimalNumber &display, const DecimalConversion &conversion)
{
    const DecimalQuotient whole = truncatedQuotient(displayOffsetRemoved(display, conversion), conversion.scale, 0);
    const double value = toDouble(whole.value);
    if (!int32Holds(value))
        return {value, PastedNumber::Unheld};
    return {value, whole.exact ? PastedNumber::Number : PastedNumber::Fraction};
}

// Through a rounded conversion a value copied in display units divides back a
// little beside the whole number it was: that counts as whole.
PastedNumber nearlyWholeNumber(long double stored)
{
    const long double nearest = std::nearbyint(stored);
    const bool nearlyWhole = std::fabs(stored - nearest) <= std::fabs(nearest) * conversionError;
    const long double whole = nearlyWhole ? nearest : std::trunc(stored);
    const double value = static_cast<double>(whole);
    if (!std::isfinite(stored) || !int32Holds(value))
        return {value, PastedNumber::Unheld};
    return {value, nearlyWhole ? PastedNumber::Number : PastedNumber::Fraction};
}

// A text with no more digits than a double's means that double: the display
// value a copy computed and rounded.
long double displayValue(const NumberReading &number)
{
    return number.beyondDouble ? number.extended : number.value;
}

// The value a floating-point element keeps for a display text: rounded once
// from the value that the text stands for in the stored unit where the units
// are exact, else from its extended-precision conversion.
double convertedValue(const NumberReading &number, Dataset::DataType type, DisplayUnits units, long double stored)
{
    const std::optional<DecimalConversion> conversion = decimalConversion(units);
    const DecimalNumber dividend =
        number.exact && conversion ? displayOffsetRemoved(*number.exact, *conversion) : DecimalNumber();
    // Decimal zero has no sign; the converted value has it.
    if (dividend.isZero())
        return type == Dataset::Float32 ? double(static_cast<float>(stored)) : static_cast<double>(stored);
    if (type == Dataset::Float32)
        return double(nearestFloatQuotient(dividend, conversion->scale));
    return nearestDoubleQuotient(dividend, conversion->scale);
}

// A float element rounds a finite number beyond its range to infinity and a
// tiny one to 0.
bool floatHolds(long double number, double held)
{
    return !(std::isfinite(number) && !std::isfinite(held)) && !(number != 0 && held == 0);
}

} // namespace

PastedNumber pastedNumber(const QString &cell, Dataset::DataType type, DisplayUnits units, QChar decimalPoint)
{
    const std::optional<NumberReading> number = readNumber(cell, decimalPoint);
    if (!number)
        return {};
    if (type == Dataset::Int32) {
        if (!number->exact)
            return {number->value, PastedNumber::Unheld};
        if (const std::optional<DecimalConversion> conversion = decimalConversion(units))
            return wholeNumber(*number->exact, *conversion);
        return nearlyWholeNumber(units.conversion->fromDisplayExtended(displayValue(*number), units.relativeQuantity));
    }
    const long double stored = units.conversion
                                   ? units.conversion->fromDisplayExtended(displayValue(*number), units.relativeQuantity)
                                   : number->extended;
    if (std::isfinite(number->extended) && !std::isfinite(static_cast<double>(units.conversion ? stored : number->value)))
        return {};
    const double read = type == Dataset::Float32 ? double(number->single) : number->value;
    const double value = units.conversion ? convertedValue(*number, type, units, stored) : read;
    if (!floatHolds(stored, value))
        return {value, PastedNumber::Unheld};
    return {value, PastedNumber::Number};
}

QString storedValueText(const QString &text, DisplayUnits units, QChar decimalPoint)
{
    const std::optional<NumberReading> number = readNumber(text, decimalPoint);
    if (!number)
        return QString();
    const std::optional<DecimalConversion> conversion = decimalConversion(units);
    if (!number->exact || !conversion)
        return formatValue(units.conversion->fromDisplay(number->value, units.relativeQuantity), decimalPoint);
    // Digits down to the first that makes a fraction show, if there is one.
    const DecimalNumber dividend = displayOffsetRemoved(*number->exact, *conversion);
    const long leading = dividend.leadingExponent() - conversion->scale.leadingExponent();
    for (long lastPlace = std::min(leading - std::numeric_limits<double>::max_digits10, -1L);; --lastPlace) {
        const DecimalQuotient stored = truncatedQuotient(dividend, conversion->scale, lastPlace);
        if (stored.exact || !stored.value.isWhole())
            return fixedPointText(stored.value, decimalPoint);
    }
}

QString copiedNumberText(double stored, Dataset::DataType type, DisplayUnits units, QChar decimalPoint)
{
    if (!units.conversion)
        return formatValue(stored, decimalPoint);
    if (!std::isfinite(stored))
        return formatValue(units.conversion->toDisplay(stored, units.relativeQuantity), decimalPoint);

    // Whole numbers in exact display units copy as their exact display value.
    const std::optional<DecimalConversion> conversion = decimalConversion(units);
    if (type == Dataset::Int32 && conversion)
        return fixedPointText(displayed(shortestDecimalOf(stored), *conversion), decimalPoint);

    auto pastesBack = [&](const QString &text) {
        const PastedNumber pasted = pastedNumber(text, type, units, decimalPoint);
        return pasted.reading == PastedNumber::Number && storesSameElement(type, pasted.value, stored);
    };
    const long double display = units.conversion->toDisplayExtended(stored, units.relativeQuantity);
    // Mostly the display value's own shortest text will do.
    const QString shortest = formatValue(static_cast<double>(display), decimalPoint);
    if (pastesBack(shortest))
        return shortest;
    // Through exact display units: the exact display value to as many digits
    // as it takes.
    if (conversion) {
        const double held = type == Dataset::Float32 ? double(static_cast<float>(stored)) : stored;
        const DecimalNumber exact = displayed(exactDecimalOf(held), *conversion);
        for (long digits = 1; digits < long(exact.digits.size()); ++digits) {
            const QString text =
                fixedPointText(roundedDecimal(exact, exact.leadingExponent() - digits + 1), decimalPoint);
            if (pastesBack(text))
                return text;
        }
        return fixedPointText(exact, decimalPoint);
    }
    // Longer texts read in extended precision.
    for (int digits = std::numeric_limits<double>::max_digits10 + 1; digits < extendedDigits; ++digits) {
        const QString text = formatExtendedValue(display, digits, decimalPoint);
        if (pastesBack(text))
            return text;
    }
    return formatExtendedValue(display, extendedDigits, decimalPoint);
}
