#pragma once

#include <QString>
#include <QtGlobal>

// Save machinery: the steps that a save's temporary file, the staging of a
// file written in place and the copy of a file's old contents share.

// The start of the names of the temporary files that saves of `fileName`
// make in its folder: recognisable, and short enough that the random part
// still fits in a name when `fileName` is near the longest a name may be.
QString temporaryPrefix(const QString &fileName);
constexpr int temporaryRandomLength = 6;

// Creates and locks a new temporary file for `fileName` in `folder`; its
// descriptor with its path in `*path`, or -1 with errno set.
int createTemporary(const QString &folder, const QString &fileName, QString *path);

// Removes the temporary files that saves of the file at `realPath` left
// beside it when they were killed: a save at work holds a lock on its own.
void removeStaleTemporaries(const QString &realPath);

// Makes the entries of `folder` durable; false with errno set.
bool syncFolder(const QString &folder);

// Copies `length` bytes of the file open on `from` at `fromOffset` to `to` at
// `toOffset`, in the kernel where it can; false with errno set.
bool copyRange(int from, qint64 fromOffset, int to, qint64 toOffset, qint64 length);

// Whether the files open on `a` and `b` hold the same bytes from `from` up
// to `to`; false too when either cannot be read that far.
bool sameBytes(int a, int b, qint64 from, qint64 to);
