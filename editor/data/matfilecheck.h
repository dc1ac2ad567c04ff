#pragma once

#include <QByteArrayList>
#include <QString>

// Reads back the MAT file that a save just wrote through `descriptor`, without
// trusting the library that wrote it, which ignores failed writes: the file
// must hold exactly the top-level variables `names`, in that order, each
// variable's header must read back under its name and the variables' stored
// sizes must add up to the file's size. MAT 4 and MAT 5 files are checked;
// false with `error` set when the file is not whole.
bool checkWrittenMatFile(int descriptor, int version, const QByteArrayList &names, QString &error);
