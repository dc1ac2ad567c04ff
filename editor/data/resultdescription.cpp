/*
 * Splits a description from its end: a closing bracket marks a unit part, any text in it after a
 * bar becomes the display unit, and ':#' markers are then cut from the unit, which may set type.
 */
#include "resultdescription.h"

namespace {

// Moves the tail of `text` after the last of `stops` into the front of `unit`.
void takeTail(QString &text, QString &unit, const QString &stops)
{
    // With no stop in text, cut reaches 0 and the whole text moves into unit.
    int cut = text.size();
    while (cut > 0 && !stops.contains(text.at(cut - 1)))
        --cut;
    unit.prepend(text.mid(cut));
    text.truncate(cut);
}

} // namespace

void parseDescription(const QString &description, QString &unit, QString &displayUnit, QString &comment,
                      Dataset::DataType &type)
{
    unit.clear();
    displayUnit.clear();
    QString text = description;
    if (text.size() > 2 && text.endsWith(QLatin1Char(']'))) {
        text.chop(1);
        // E.g. "Speed [m/s|km/h]": this takes "km/h" and the bar makes it the display unit; then
        // "m/s" becomes the unit and "Speed" the comment.
        takeTail(text, unit, QStringLiteral("[|"));
        if (text.endsWith(QLatin1Char('|'))) {
            displayUnit = unit;
            unit.clear();
            text.chop(1);
        }
        takeTail(text, unit, QStringLiteral("["));
        if (text.endsWith(QLatin1Char('['))) {
            text.chop(1);
            if (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
        }
    }
    if (unit.endsWith(QLatin1Char(',')))
        unit.chop(1);
    const QString marker = QStringLiteral(":#");
    for (int at = unit.lastIndexOf(marker); at >= 0; at = unit.lastIndexOf(marker)) {
        const QString kind = unit.mid(at + marker.size());
        if (kind == QLatin1String("(type=Integer)") || kind == QLatin1String("(type=Enumeration)")
            || kind == QLatin1String("(type=Boolean)"))
            type = Dataset::Int32;
        unit.truncate(at);
    }
    comment = text;
}
