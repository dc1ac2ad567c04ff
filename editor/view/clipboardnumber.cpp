#include "clipboardnumber.h"

#include "numbertext.h"
#include "unitconversion.h"

#include <cmath>
#include <cstring>
#include <limits>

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

PastedNumber wholeNumber(long double stored, bool converted)
{
    const long double nearest = std::nearbyint(stored);
    const bool nearlyWhole = converted && std::fabs(stored - nearest) <= std::fabs(nearest) * conversionError;
    const long double whole = nearlyWhole ? nearest : std::trunc(stored);
    const double value = static_cast<double>(whole);
    if (!std::isfinite(stored) || Dataset::narrowToInt32(value) != whole)
        return {value, PastedNumber::Unheld};
    return {value, whole == stored || nearlyWhole ? PastedNumber::Number : PastedNumber::Fraction};
}

// A float element rounds a finite number beyond its range to infinity and a
// tiny one to 0.
bool floatHolds(Dataset::DataType type, long double number)
{
    const double value = static_cast<double>(number);
    const double held = type == Dataset::Float32 ? static_cast<double>(static_cast<float>(value)) : value;
    return !(std::isfinite(number) && !std::isfinite(held)) && !(number != 0 && held == 0);
}

} // namespace

PastedNumber pastedNumber(const QString &cell, Dataset::DataType type, DisplayUnits units, QChar decimalPoint)
{
    const std::optional<NumberReading> number = readNumber(cell, decimalPoint);
    if (!number)
        return {};
    // A text with no more digits than a double's means that double: the
    // display value a copy computed and rounded.
    const long double display = number->beyondDouble ? number->extended : number->value;
    const long double stored =
        units.conversion ? units.conversion->fromDisplayExtended(display, units.relativeQuantity) : number->value;
    if (type == Dataset::Int32)
        return wholeNumber(stored, units.conversion);
    const double value = static_cast<double>(stored);
    if (std::isfinite(number->extended) && !std::isfinite(value))
        return {};
    // Without a conversion the double is the text's rounding: judge the text.
    if (!floatHolds(type, units.conversion ? stored : number->extended))
        return {value, PastedNumber::Unheld};
    return {value, PastedNumber::Number};
}

QString copiedNumberText(double stored, Dataset::DataType type, DisplayUnits units, QChar decimalPoint)
{
    if (!units.conversion)
        return formatValue(stored, decimalPoint);
    if (!std::isfinite(stored))
        return formatValue(units.conversion->toDisplay(stored, units.relativeQuantity), decimalPoint);

    auto pastesBack = [&](const QString &text) {
        const PastedNumber pasted = pastedNumber(text, type, units, decimalPoint);
        return pasted.reading == PastedNumber::Number && storesSameElement(type, pasted.value, stored);
    };
    const long double display = units.conversion->toDisplayExtended(stored, units.relativeQuantity);
    // Mostly the display value's own shortest text will do.
    const QString shortest = formatValue(static_cast<double>(display), decimalPoint);
    if (pastesBack(shortest))
        return shortest;
    // Longer texts read in extended precision.
    for (int digits = std::numeric_limits<double>::max_digits10 + 1; digits < extendedDigits; ++digits) {
        const QString text = formatExtendedValue(display, digits, decimalPoint);
        if (pastesBack(text))
            return text;
    }
    return formatExtendedValue(display, extendedDigits, decimalPoint);
}
