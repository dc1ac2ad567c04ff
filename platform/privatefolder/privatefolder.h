#pragma once

// Folders for sockets and locks that only this user may reach.

// A folder this user owns and no one else may enter; a symlink never counts.
bool isPrivateFolder(const char *path);

enum class PrivateFolder { Ready, NotMade, NotPrivate };

// Makes `path` with mode 0700 when it is missing. NotMade, with errno set,
// when it cannot be made; NotPrivate when what stands at `path` (someone
// else may have made it first) fails isPrivateFolder.
PrivateFolder makePrivateFolder(const char *path);
