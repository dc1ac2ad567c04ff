#include "privatefolder.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Anyone may hold the lock on a shared base folder such as /tmp, so it is
// waited for only this long.
constexpr std::chrono::milliseconds StandInLockWait(1000);
constexpr std::chrono::milliseconds StandInLockPause(20);
// mkdtemp's template: the stand-in folders' names end in six random characters.
constexpr char StandInSuffix[] = "XXXXXX";
constexpr std::string::size_type StandInSuffixLength = sizeof StandInSuffix - 1;

bool folderReady(const std::string &folder, bool create)
{
    return create ? makePrivateFolder(folder.c_str()) == PrivateFolder::Ready : isPrivateFolder(folder.c_str());
}

// The private stand-in folders beside the usual one, by name.
std::string firstStandInFolder(const std::string &base, const std::string &prefix)
{
    std::string first;
    DIR *folder = ::opendir(base.c_str());
    if (!folder)
        return first;
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name(entry->d_name);
        if (name.size() != prefix.size() + StandInSuffixLength || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if ((first.empty() || name < first) && isPrivateFolder((base + '/' + name).c_str()))
            first = name;
    }
    ::closedir(folder);
    return first.empty() ? first : base + '/' + first;
}

// Processes that need a stand-in at the same moment take turns under a lock
// on the base folder, so that the second finds the first one's folder instead
// of making its own. Should the lock not come in time, it goes on without,
// and a folder it made gives way to one that another made at the same moment.
std::string makeStandInFolder(const std::string &base, const std::string &prefix)
{
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto deadline = std::chrono::steady_clock::now() + StandInLockWait;
    while (baseFd >= 0 && ::flock(baseFd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(StandInLockPause);
    std::string folder = firstStandInFolder(base, prefix);
    if (folder.empty()) {
        std::string made = base + '/' + prefix + StandInSuffix;
        if (::mkdtemp(made.data())) {
            folder = firstStandInFolder(base, prefix);
            if (folder != made)
                ::rmdir(made.c_str());
        }
    }
    if (baseFd >= 0)
        ::close(baseFd);
    return folder;
}

} // namespace

bool isPrivateFolder(const char *path)
{
    return isPrivateFolder(path, ::geteuid());
}

bool isPrivateFolder(const char *path, uid_t user)
{
    struct stat info;
    return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user && (info.st_mode & 077) == 0;
}

PrivateFolder makePrivateFolder(const char *path)
{
    return makePrivateFolder(path, ::geteuid());
}

PrivateFolder makePrivateFolder(const char *path, uid_t user)
{
    if (::mkdir(path, 0700) != 0 && errno != EEXIST)
        return PrivateFolder::NotMade;
    return isPrivateFolder(path, user) ? PrivateFolder::Ready : PrivateFolder::NotPrivate;
}

std::string temporaryFolder()
{
    const char *temporary = std::getenv("TMPDIR");
    return temporary && temporary[0] == '/' ? std::string(temporary) : std::string("/tmp");
}

std::string privateFolderIn(const std::string &base, const std::string &name, bool create)
{
    const std::string usual = base + '/' + name;
    if (folderReady(usual, create))
        return usual;
    const std::string prefix = name + '.';
    std::string folder = firstStandInFolder(base, prefix);
    if (folder.empty() && create)
        folder = makeStandInFolder(base, prefix);
    return folder;
}
