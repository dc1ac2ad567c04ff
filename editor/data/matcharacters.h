#pragma once

#include <QByteArray>
#include <QString>

#include <matio.h>

// matio hands character data over in the encoding the file stores: UTF-8 for
// MAT 5, 16-bit units for MAT 7.3, single bytes for MAT 4.

// Decodes the characters of a variable whose data was read, by the data type
// matio reports; false for a type that holds no text.
bool decodeMatCharacters(const matvar_t *variable, QString &text);

// Character data of `text` as a file of `version` stores it, so that other
// readers find the same text.
struct MatCharacters
{
    matio_types type;
    size_t length;
    QByteArray bytes;
};
MatCharacters encodeMatCharacters(const QString &text, int version);
