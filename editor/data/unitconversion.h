#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QIODevice;

// Conversion from a unit to one of its display units. Relative quantities
// (differences) convert without the offset.
struct UnitConversion
{
    double scale;
    double offset;

    double toDisplay(double value, bool relativeQuantity) const
    {
        return value * scale + (relativeQuantity ? 0.0 : offset);
    }
    double fromDisplay(double display, bool relativeQuantity) const
    {
        return (display - (relativeQuantity ? 0.0 : offset)) / scale;
    }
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
