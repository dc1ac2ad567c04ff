#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Save machinery: steps on the entries of a folder open on a descriptor,
// each by a name in that folder alone. None follows a symbolic link, none
// leaves the folder, and none waits on what is not a regular file: what
// another process may have put in the place of an entry is never written,
// truncated, removed through or waited on.

// Opens the regular file `name` in `folder` with `flags` (O_CREAT makes it
// with `mode`); -1 with `reason` set when it cannot be opened or is anything
// but a regular file.
int openRegularAt(int folder, const QString &name, int flags, mode_t mode, QString *reason);
// Opens the folder `name` in `folder` for reading its entries; -1 with errno
// set otherwise (ELOOP or ENOTDIR for anything but a real folder).
int openFolderAt(int folder, const QString &name);
// Makes a new folder in `folder` named `prefix` and six random characters,
// private to the acting user; its name, or empty with errno set.
QString makeUniqueFolderAt(int folder, const QString &prefix);
// Gives the entry `from` of `folder` a new name: `prefix` and six random
// characters, never one that is taken; that name, or empty with errno set.
QString renameToUniqueAt(int folder, const QString &from, const QString &prefix);
// Removes the entry `name` of `folder` and, for a folder, all it holds;
// a symbolic link is removed itself, never followed.
void removeEntryAt(int folder, const QString &name);
// The names in `folder` of the real folders there.
QStringList subfoldersOf(int folder);
// The names in `folder` of the regular files there.
QStringList filesOf(int folder);
// The size of the regular files in the folder `name` of `folder` and below.
qint64 sizeOfFolderAt(int folder, const QString &name);
