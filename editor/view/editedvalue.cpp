#include "editedvalue.h"

#include "clipboardnumber.h"
#include "dataset.h"
#include "numbertext.h"
#include "unitconversion.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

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

// Texts read as a paste reads them, so a value typed and a value pasted store
// alike; but where a paste stores what the element can make of a text and says
// so afterwards, an editor refuses it and keeps the text. Int32 elements keep
// only whole numbers; floating-point elements refuse a finite number they would
// hold as infinity and a non-zero one they would hold as 0. In display units
// these rules apply to the value the text converts to.
EditedValue::EditedValue(const QString &text, const Dataset *target, const UnitConversion *conversion)
{
    const QChar decimalPoint = QLatin1Char('.');
    const QString range = tr("a whole number from %1 to %2")
                              .arg(std::numeric_limits<qint32>::min())
                              .arg(std::numeric_limits<qint32>::max());
    const DisplayUnits units{conversion, target->relativeQuantity};
    const PastedNumber number = pastedNumber(text, target->type, units, decimalPoint);
    stored = narrowed(number.value, target->type);
    if (number.reading == PastedNumber::Number)
        return;

    const QString typeText = Dataset::typeName(target->type);
    const QString typed = conversion ? text + QLatin1Char(' ') + target->displayUnit : text;
    const std::optional<NumberReading> reading = readNumber(text, decimalPoint);
    if (target->type == Dataset::Int32) {
        if (reading && conversion) {
            refusal = tr("\"%1\" %2 is %3 %4, not %5, as a value of this Int32 dataset must be.")
                          .arg(text, target->displayUnit, storedValueText(text, units, decimalPoint), target->unit,
                               range);
        } else {
            refusal = tr("\"%1\" is not %2, as a value of this Int32 dataset must be.").arg(text, range);
        }
        return;
    }

    const double largest = target->type == Dataset::Float32 ? std::numeric_limits<float>::max()
                                                            : std::numeric_limits<double>::max();
    const double smallest = target->type == Dataset::Float32 ? std::numeric_limits<float>::denorm_min()
                                                             : std::numeric_limits<double>::denorm_min();
    if (!reading)
        refusal = tr("\"%1\" is not a number.").arg(text);
    else if (number.reading == PastedNumber::Unheld && stored == 0)
        refusal = tr("\"%1\" is not 0, but this %2 dataset would hold it as 0: its smallest non-zero "
                     "magnitude is %3.")
                      .arg(typed, typeText, QString::number(smallest, 'g', 17));
    else
        refusal = tr("\"%1\" lies outside the finite range of this %2 dataset, %3 to %4.")
                      .arg(typed, typeText, QString::number(-largest, 'g', 17), QString::number(largest, 'g', 17));
}

bool EditedValue::changes(double current) const
{
    return std::memcmp(&stored, &current, sizeof stored) != 0;
}
