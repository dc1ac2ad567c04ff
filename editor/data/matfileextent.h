#pragma once

#include <QString>

// How many of the top-level variables of the MAT 5 file at `path` lie wholly
// within the file, counted from the first one. matio reports success for a
// variable whose data the file's end cuts short and hands over whatever its
// buffer held, so a reader loads only this many variables. Returns -1 when the
// file cannot be mapped or has no MAT 5 header.
qint64 completeMat5VariableCount(const QString &path);
