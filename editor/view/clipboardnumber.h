#pragma once

#include "dataset.h"

#include <QChar>
#include <QString>

struct UnitConversion;

// A stored value on its way through the clipboard in display units, and back
// into a dataset. A null conversion means the value crosses as it is stored.
struct DisplayUnits
{
    const UnitConversion *conversion = nullptr;
    bool relativeQuantity = false;
};

// What a pasted cell stores.
struct PastedNumber
{
    enum Reading {
        Number,
        NoNumber, // no number, or none a double holds: pasted as 0
        Fraction, // an Int32 target keeps only the whole part
        Unheld, // a number the element cannot hold: Float32 keeps inf or 0, Int32 its smallest value
    };
    double value = 0;
    Reading reading = NoNumber;
};

// The text of a stored value in display units: the shortest text that
// pastedNumber turns back into the very same element of `type`, where the
// display units allow it (an offset can swallow digits of small values).
QString copiedNumberText(double stored, Dataset::DataType type, DisplayUnits units, QChar decimalPoint);

// The value that a pasted or typed text stores in a dataset of `type`, each
// decided from the text's digits: Float32 and Float64 take the text rounded
// once; Int32 tells a whole number from a fraction by the exact decimal value,
// also through display units whose scale and offset are short decimals. Through
// longer ones, roundings of numbers without end, Int32 takes the nearest whole
// number when the text differs from it only by the conversion's rounding, so
// values copied in display units paste back whole.
PastedNumber pastedNumber(const QString &cell, Dataset::DataType type, DisplayUnits units, QChar decimalPoint);

// The stored-unit value of a number text in display units, with the digits
// that show its fraction where it has one; empty when the text is no number.
QString storedValueText(const QString &text, DisplayUnits units, QChar decimalPoint);
