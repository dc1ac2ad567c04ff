#include "editedvalue.h"

#include "dataset.h"
#include "numbertext.h"
#include "unitconversion.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

QString typeName(Dataset::DataType type)
{
    switch (type) {
    case Dataset::Float32:
        return QStringLiteral("Float32");
    case Dataset::Float64:
        return QStringLiteral("Float64");
    case Dataset::Int32:
        return QStringLiteral("Int32");
    }
    return QString();
}

// The double an element of the type holds for `value`.
double narrowed(double value, Dataset::DataType type)
{
    switch (type) {
    case Dataset::Float32:
        return double(float(value));
    case Dataset::Int32:
        return Dataset::narrowToInt32(value);
    case Dataset::Float64:
        break;
    }
    return value;
}

} // namespace

// Int32 elements keep only whole numbers: a text with a fraction, an exponent
// or a group separator is refused rather than truncated. Floating-point
// elements refuse a finite number they would hold as infinity and a non-zero
// one they would hold as 0. In display units the text is a number of another
// unit, so these rules apply to the value it converts to.
EditedValue::EditedValue(const QString &text, const Dataset *target, const UnitConversion *conversion)
{
    const QString typeText = typeName(target->type);
    const QString typed = conversion ? text + QLatin1Char(' ') + target->displayUnit : text;
    bool ok = false;
    const double number = text.toDouble(&ok);

    if (target->type == Dataset::Int32) {
        const QString range = tr("a whole number from %1 to %2")
                                  .arg(std::numeric_limits<qint32>::min())
                                  .arg(std::numeric_limits<qint32>::max());
        if (!conversion) {
            stored = text.toInt(&ok);
            if (!ok)
                refusal = tr("\"%1\" is not %2, as a value of this Int32 dataset must be.").arg(text, range);
            return;
        }
        const double value = ok ? conversion->fromDisplay(number, target->relativeQuantity) : 0;
        stored = Dataset::narrowToInt32(value);
        if (!ok)
            refusal = tr("\"%1\" is not %2, as a value of this Int32 dataset must be.").arg(text, range);
        else if (!(value == std::trunc(value) && stored == value))
            refusal = tr("\"%1\" %2 is %3 %4, not %5, as a value of this Int32 dataset must be.")
                          .arg(text, target->displayUnit, formatValue(value, QLatin1Char('.')), target->unit, range);
        return;
    }

    const double largest = target->type == Dataset::Float32 ? std::numeric_limits<float>::max()
                                                            : std::numeric_limits<double>::max();
    const double smallest = target->type == Dataset::Float32 ? std::numeric_limits<float>::denorm_min()
                                                             : std::numeric_limits<double>::denorm_min();
    const QString beyond = tr("\"%1\" lies outside the finite range of this %2 dataset, %3 to %4.")
                               .arg(typed, typeText, QString::number(-largest, 'g', 17),
                                    QString::number(largest, 'g', 17));
    // A number too large for a double does not read, but it is a number.
    if (!ok) {
        refusal = std::isinf(number) ? beyond : tr("\"%1\" is not a number.").arg(text);
        return;
    }
    const double value = conversion ? conversion->fromDisplay(number, target->relativeQuantity) : number;
    stored = narrowed(value, target->type);
    if (std::isfinite(number) && !std::isfinite(stored))
        refusal = beyond;
    else if (number != 0 && stored == 0)
        refusal = tr("\"%1\" is not 0, but this %2 dataset would hold it as 0: its smallest non-zero "
                     "magnitude is %3.")
                      .arg(typed, typeText, QString::number(smallest, 'g', 17));
}

bool EditedValue::changes(double current) const
{
    return std::memcmp(&stored, &current, sizeof stored) != 0;
}
