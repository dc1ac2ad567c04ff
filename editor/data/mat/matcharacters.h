#pragma once

#include <QByteArray>
#include <QString>

#include <matio.h>

// matio hands character data over in the encoding the file stores: UTF-8 for
// MAT 5, 16-bit units for MAT 7.3, single bytes for MAT 4.

// Character data as matio takes it for writing: the data type, the number of
// characters (the variable's extent) and their bytes.
struct MatCharacters
{
    matio_types type;
    size_t length;
    QByteArray bytes;
};

// Decodes the characters of a variable whose data was read, by the data type
// matio reports; false for a type that holds no text.
bool decodeMatCharacters(const matvar_t *variable, QString &text);

// `text` as a file of `version` stores characters, so that other readers find
// the same text.
MatCharacters encodeMatCharacters(const QString &text, int version);
