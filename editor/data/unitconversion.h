#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QIODevice;

// Conversion from a unit to one of its display units. Relative quantities
// (differences) convert without the offset. A zero offset is left out rather
// than added, as adding +0 would turn -0 into +0.
struct UnitConversion
{
    double scale;
    double offset;

    double toDisplay(double value, bool relativeQuantity) const
    {
        return hasOffset(relativeQuantity) ? value * scale + offset : value * scale;
    }
    double fromDisplay(double display, bool relativeQuantity) const
    {
        return hasOffset(relativeQuantity) ? (display - offset) / scale : display / scale;
    }
    // The same in extended precision and range, for texts that must bring back
    // the very value they were made from: a double's display value can exceed
    // the double range (the largest double in degrees), and the division does
    // not undo the rounding of the multiplication in double.
    long double toDisplayExtended(double value, bool relativeQuantity) const
    {
        const long double display = static_cast<long double>(value) * scale;
        return hasOffset(relativeQuantity) ? display + offset : display;
    }
    long double fromDisplayExtended(long double display, bool relativeQuantity) const
    {
        return (hasOffset(relativeQuantity) ? display - offset : display) / scale;
    }

private:
    bool hasOffset(bool relativeQuantity) const { return !relativeQuantity && offset != 0.0; }
};

// unit -> display unit -> conversion; the records belong to the table, which
// lives until the process ends.
using UnitTable = QMap<QString, QMap<QString, UnitConversion *>>;

// The process-wide table, loaded from the built-in "units.csv" on the first
// call. GUI thread only.
UnitTable &unitTable();

// Null when the unit or the pair is unknown (case-sensitive).
const UnitConversion *findUnitConversion(const QString &unit, const QString &displayUnit);
QStringList displayUnitsOf(const QString &unit);
QStringList allUnits();
// Replaces the record of a pair that is already there.
void addUnitConversion(const QString &unit, const QString &displayUnit, double scale, double offset);

// Adds every conversion line of a "units.csv" text: unit, display unit, scale
// and an optional offset, comma-separated; lines starting with "#" are comments.
void loadUnitConversions(QIODevice &device);
