#pragma once

#include <string>

#include <sys/types.h>

// Folders for sockets and locks that only this user may reach.

// A folder this user owns and no one else may enter; a symlink never counts.
bool isPrivateFolder(const char *path);
// The same for `user`, on whose behalf this process may act.
bool isPrivateFolder(const char *path, uid_t user);

enum class PrivateFolder { Ready, NotMade, NotPrivate };

// Makes `path` with mode 0700 when it is missing. NotMade, with errno set,
// when it cannot be made; NotPrivate when what stands at `path` (someone
// else may have made it first) fails isPrivateFolder.
PrivateFolder makePrivateFolder(const char *path);
// The same for `user`, as whom the calling thread must then be acting, so
// that the folder it makes is theirs.
PrivateFolder makePrivateFolder(const char *path, uid_t user);

// $TMPDIR when it is an absolute path, else /tmp.
std::string temporaryFolder();

// The folder `name` in `base` when it is private to this user (with `create`
// made when missing). When another user holds that name, or it is open to
// others, it is never used: the first private folder named `name`.XXXXXX
// beside it takes its place, made fresh with `create` when there is none.
// Every process of the user takes the same one, so they meet without telling
// each other. Empty when there is no such folder.
std::string privateFolderIn(const std::string &base, const std::string &name, bool create);
