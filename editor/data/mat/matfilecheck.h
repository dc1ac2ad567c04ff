#pragma once

#include <QList>
#include <QString>

class Object;

// Reads back the MAT file that a save just wrote through `descriptor`, without
// trusting the library that wrote it, which ignores failed writes: the file
// must hold exactly one variable for each node of `variables`, in that order,
// each with the tags, name, class, extents and data length that the node
// requires, a structure field by field down to its last value. MAT 4 and
// MAT 5 files are checked; false with `error` set when the file is not whole.
// The file's contents end at `length`; what lies beyond is not looked at.
bool checkWrittenMatFile(int descriptor, qint64 length, int version, const QList<const Object *> &variables,
                         QString &error);
