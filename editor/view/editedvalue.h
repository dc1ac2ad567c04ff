#pragma once

#include <QCoreApplication>
#include <QString>

class Dataset;
struct UnitConversion;

// What a text typed into an editor of a value stores in one element of a
// dataset, or why it stores nothing. The table's cells, its headers and the
// file browser read their texts here, so all of them take and refuse alike.
class EditedValue
{
    Q_DECLARE_TR_FUNCTIONS(EditedValue)

public:
    // `conversion` is that of the display unit the text is written in; null
    // when the text is in the stored unit.
    EditedValue(const QString &text, const Dataset *target, const UnitConversion *conversion);

    bool isRefused() const { return !refusal.isEmpty(); }
    // Whether storing the value changes an element that holds `current`. Bits,
    // not values: -0 over 0 is a change, and so is another NaN.
    bool changes(double current) const;

    // Why the text cannot be stored; empty when it can.
    QString refusal;
    // The value as the element will hold it.
    double stored = 0;
};
