#include "privatefolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool isPrivateFolder(const char *path)
{
    struct stat info;
    return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

PrivateFolder makePrivateFolder(const char *path)
{
    if (::mkdir(path, 0700) != 0 && errno != EEXIST)
        return PrivateFolder::NotMade;
    return isPrivateFolder(path) ? PrivateFolder::Ready : PrivateFolder::NotPrivate;
}
