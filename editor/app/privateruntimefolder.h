#pragma once

#include <QString>

// Where the hand-over socket lives:
// $XDG_RUNTIME_DIR when it is private to this user, else "vrxeditor-<uid>"
// in the temporary folder when that is private, else the first private "vrxeditor-<uid>.XXXXXX" beside it, made
// when there is none. Empty, with a warning, when no private folder can be had.
QString privateRuntimeFolder();

// Where the local socket `socketName` listens: privateRuntimeFolder(), or,
// when the socket's path there is longer than a socket address holds, the
// same kind of private folder in /tmp. Every start of the user picks the same.
QString privateSocketFolder(const QString &socketName);
