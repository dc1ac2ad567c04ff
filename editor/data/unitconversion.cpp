#include "unitconversion.h"

#include <QFile>
#include <QIODevice>
#include <QLocale>

// Q_INIT_RESOURCE cannot stand inside a namespace.
static void initUnitResource()
{
    Q_INIT_RESOURCE(units);
}

namespace {

// A text that is not a number reads as 0.
double toDouble(const QString &text)
{
    return QLocale::c().toDouble(text.trimmed());
}

} // namespace

UnitTable &unitTable()
{
    // The table is made the process-wide one before it is filled, so a later
    // call returns it as it is even when the resource is missing.
    static UnitTable *table = nullptr;
    if (!table) {
        table = new UnitTable;
        initUnitResource();
        QFile resource(QStringLiteral(":/MainWindow/Resources/units.csv"));
        if (resource.open(QIODevice::ReadOnly | QIODevice::Text)) {
            loadUnitConversions(resource);
            resource.close();
        }
    }
    return *table;
}

const UnitConversion *findUnitConversion(const QString &unit, const QString &displayUnit)
{
    const UnitTable &table = unitTable();
    const auto inner = table.constFind(unit);
    if (inner == table.constEnd())
        return nullptr;
    return inner->value(displayUnit, nullptr);
}

QStringList displayUnitsOf(const QString &unit)
{
    return unitTable().value(unit).keys();
}

QStringList allUnits()
{
    return unitTable().keys();
}

void addUnitConversion(const QString &unit, const QString &displayUnit, double scale, double offset)
{
    // A pair that is already there is updated in place, so a pointer that a
    // caller holds stays valid and no record is lost.
    UnitConversion *&record = unitTable()[unit][displayUnit];
    if (record)
        *record = UnitConversion{scale, offset};
    else
        record = new UnitConversion{scale, offset};
}

void loadUnitConversions(QIODevice &device)
{
    while (!device.atEnd()) {
        QString line = QString::fromLatin1(device.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (parts.size() < 3)
            continue;
        const double offset = parts.size() >= 4 ? toDouble(parts[3]) : 0.0;
        addUnitConversion(parts[0].trimmed(), parts[1].trimmed(), toDouble(parts[2]), offset);
    }
}
