/*
 * Walks an object tree depth first and records errors (bad names, duplicate sibling names) and
 * dataset warnings (scale shape and extent, unit conversions), each in a map keyed by the object.
 * `validateDataset` runs after the object's children have been checked. Findings only add up
 * across calls, so the same tree checked twice without `clear` lists each finding twice.
 */
#include "validator.h"

#include "attribute.h"
#include "dataset.h"
#include "file.h"
#include "unitconversion.h"

#include <QSet>

Validator::Validator(QObject *parent)
    : QObject(parent)
{
}

void Validator::validate(Object *object)
{
    // The File root's name is not checked.
    if (!qobject_cast<File *>(object)) {
        if (object->name.isEmpty())
            m_errors[object] << tr("The name must not be emtpy");
        // Groups and datasets are stored under their names as file links, where
        // "/" would separate two names.
        else if (!qobject_cast<Attribute *>(object) && object->name.contains(QLatin1Char('/')))
            m_errors[object] << tr("The name must not contain \"/\"");
    }

    QSet<QString> seen;
    // Of children that share a name, the first is not reported and each later one is: three
    // children named "a" give two errors. Each child is still checked in full.
    for (Object *child : object->objects()) {
        if (seen.contains(child->name))
            m_errors[child] << tr("The name %1 is not unique").arg(child->path());
        seen.insert(child->name);
        validate(child);
    }

    if (auto *dataset = qobject_cast<Dataset *>(object))
        validateDataset(dataset);
}

void Validator::validateDataset(Dataset *dataset)
{
    // Using operator[] creates an entry even when there are no findings, which is why an empty
    // entry is removed at the end.
    QStringList &warnings = m_warnings[dataset];
    if (dataset->isScale) {
        // These checks are chained with else, so a scale gets at most one warning: its rank first,
        // then monotonicity, then a scale of its own.
        if (dataset->dims.size() != 1)
            warnings << tr("Scales must be one-dimensional");
        else if (!dataset->monotonic)
            warnings << tr("Scales must be monotonically increasing");
        else if (dataset->scales.value(0, nullptr))
            warnings << tr("Scales must not have scales themselves");
    } else {
        for (int d = 0; d < dataset->dims.size(); ++d) {
            const Dataset *scale = dataset->scales.value(d, nullptr);
            // A dimension without a scale is allowed, because value() returns null past the end of
            // `scales`.
            if (scale && scale->count != dataset->dims[d])
                warnings << tr("The scale for dimension %1 does not match the extent of the dataset").arg(d + 1);
        }
    }

    // A unit alone gives no warning. When a display unit is also set, the lookup of the conversion
    // is case-sensitive.
    if (!dataset->unit.isEmpty() && !dataset->displayUnit.isEmpty()) {
        if (!findUnitConversion(dataset->unit, dataset->displayUnit))
            warnings << tr("No conversion is defined from \"%1\" to \"%2\"").arg(dataset->unit, dataset->displayUnit);
    } else if (dataset->unit.isEmpty() && !dataset->displayUnit.isEmpty()) {
        warnings << tr("Display unit cannot be set without a unit");
    }

    // An object without findings has no entry.
    if (warnings.isEmpty())
        m_warnings.remove(dataset);
}

void Validator::clear()
{
    m_errors.clear();
    m_warnings.clear();
}

QMap<QObject *, QStringList> Validator::errors() const
{
    return m_errors;
}

QMap<QObject *, QStringList> Validator::warnings() const
{
    return m_warnings;
}
