#pragma once

#include <QString>

#include <sys/types.h>

// Save machinery: a folder opened once, through folders that no one but its
// owner and the superuser may change, so that what is checked by its path is
// what every later step reaches through the descriptor.

// Opens the folder at the absolute `path` for `owner`, as whom the calling
// thread acts: it must be the owner's and closed to everyone else, and every
// folder on the way to it (those that symbolic links on the way lead through
// too) the owner's or the superuser's and writable by no one else, but for
// the sticky folders in which no one else may rename or remove what is not
// theirs. With `create` the missing folders are made. A descriptor open for
// reading, or -1 with `reason` set.
int openCheckedFolder(const QString &path, uid_t owner, bool create, QString *reason);
