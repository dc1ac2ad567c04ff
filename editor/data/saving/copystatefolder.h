#pragma once

#include "fileidentity.h"

#include <QByteArray>
#include <QString>

// Save machinery: the user's state folder, where the copies of old contents
// live. Each copy has an entry there, a folder named by its file's identity,
// which holds the copy and a record of the file it was made for. An entry is
// filled under a temporary name and takes its own once whole; a finished
// save renames it before removing it.

// $XDG_STATE_HOME/vrxeditor, by default under ~/.local/state.
QString stateFolder();
// The state folder when it is this user's alone, as it is checked before
// every use; empty with `reason` set otherwise.
QString privateStateFolder(QString *reason);

// mkdtemp's template for the entry that is filled before it becomes `entry`.
QString fillingTemplate(const QString &entry);
// The name `entry` takes once its save is marked finished.
QString finishedEntry(const QString &entry);
QString recordPath(const QString &entry);
// Where a save that has written all of its new contents records their length
// and checksum.
QString writtenMarkPath(const QString &entry);
// The copy's name in its entry, with the file's suffix, so that the copy
// opens as what it is.
QString copyName(const QString &realPath);
// The record of a copy named `copy` of the file `identity` names, at `realPath`.
QByteArray recordFor(const FileIdentity &identity, const QString &realPath, const QString &copy);
// The copy's name that the record of `entry` gives, when the record was made
// for the file `identity` names; empty otherwise.
QString recordedCopy(const QString &entry, const FileIdentity &identity);

void removeEntry(const QString &entry);
// Keeps the entry `name` of `base` out of every lookup without throwing away
// what it holds.
void setAside(const QString &base, const QString &name);
// Tidies the entries of the file `identity` names: removes those that its
// saves began to fill or had marked finished when they were killed, and sets
// aside those whose record no longer matches or whose file is gone (a file
// born later has its inode). Only while no save of the file is at work.
void tidyEntries(const QString &base, const FileIdentity &identity);
