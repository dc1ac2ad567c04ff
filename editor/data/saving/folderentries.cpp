/*
 * Carries out steps on the entries of a folder given as an open descriptor, each addressed by one
 * name relative to it through the *at system calls, with links never followed. forEachName lists a
 * folder through a descriptor of its own, and the recursive removeBelow and sizeBelow use it to
 * walk subfolders, both going at most deepestRemoval levels down. Unique names are a prefix plus
 * random letters and digits, tried again while another entry holds the name. Failures leave errno
 * for the caller, or text in `reason` where one is passed.
 */
#include "folderentries.h"

#include "systemtext.h"

#include <QFile>
#include <QObject>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Another process may take a random name first; the next one is tried.
constexpr int uniqueNameAttempts = 100;
constexpr int randomLength = 6;
const char randomCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Folders in an entry are not expected; this bounds how deep a removal goes.
constexpr int deepestRemoval = 8;

QString randomName(const QString &prefix)
{
    QString name = prefix;
    for (int i = 0; i < randomLength; ++i)
        name += QLatin1Char(randomCharacters[QRandomGenerator::global()->bounded(int(sizeof randomCharacters - 1))]);
    return name;
}

// Calls `visit` with the name of each entry of the folder open on `folder`,
// but "." and "..".
template <typename Visit>
void forEachName(int folder, Visit visit)
{
    // Reopening "." gives the listing a descriptor of its own, since closedir closes the one
    // fdopendir was handed; the caller's `folder` stays open. A folder that cannot be opened or
    // listed calls `visit` for nothing.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            visit(QFile::decodeName(entry->d_name));
    }
    ::closedir(entries);
}

void removeBelow(int folder, const QString &name, int depth)
{
    const QByteArray encodedName = encoded(name);
    // A file or link goes with the first unlinkat; a folder refuses it with EISDIR or EPERM, and
    // only then is it emptied. Any other failure, such as ENOENT, ends the removal quietly.
    if (::unlinkat(folder, encodedName.constData(), 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    const int below = openFolderAt(folder, name);
    if (below < 0)
        return;
    // At deepestRemoval levels down, the contents are left, so the AT_REMOVEDIR below fails on the
    // nonempty folder and that entry stays.
    if (depth < deepestRemoval)
        forEachName(below, [&](const QString &inner) { removeBelow(below, inner, depth + 1); });
    ::close(below);
    ::unlinkat(folder, encodedName.constData(), AT_REMOVEDIR);
}

qint64 sizeBelow(int folder, const QString &name, int depth)
{
    struct stat status;
    if (::fstatat(folder, encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISREG(status.st_mode))
        return status.st_size;
    // A folder at depth deepestRemoval adds 0, so files nine or more levels below `name` go
    // uncounted, the same bound a removal keeps.
    if (!S_ISDIR(status.st_mode) || depth >= deepestRemoval)
        return 0;
    const int below = openFolderAt(folder, name);
    if (below < 0)
        return 0;
    qint64 size = 0;
    forEachName(below, [&](const QString &inner) { size += sizeBelow(below, inner, depth + 1); });
    ::close(below);
    return size;
}

// The names of the entries of `folder` whose file type is `type`; links are
// links, whatever they lead to.
QStringList namesOfKind(int folder, mode_t type)
{
    QStringList names;
    forEachName(folder, [&](const QString &name) {
        struct stat status;
        // Masking with S_IFMT compares the whole file type, and a link reports itself, so a link
        // to a folder lands in neither list.
        if (::fstatat(folder, encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && (status.st_mode & S_IFMT) == type)
            names << name;
    });
    return names;
}

} // namespace

int openRegularAt(int folder, const QString &name, int flags, mode_t mode, QString *reason)
{
    // Without O_NONBLOCK a FIFO would wait for a partner, for good.
    const int descriptor =
        ::openat(folder, encoded(name).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    // A FIFO without a reader, or a socket, refuses a write-only open so.
    if (descriptor < 0 && errno == ENXIO) {
        *reason = QObject::tr("%1 is not a regular file").arg(name);
        return -1;
    }
    if (descriptor < 0) {
        *reason = QObject::tr("cannot open %1: %2").arg(name, systemError(errno));
        return -1;
    }
    struct stat status;
    // Under O_NONBLOCK a FIFO opened for reading succeeds, and a folder can open too, so the type
    // is checked on the open descriptor itself.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        *reason = QObject::tr("%1 is not a regular file").arg(name);
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

int openFolderAt(int folder, const QString &name)
{
    return ::openat(folder, encoded(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// EEXIST means the name is taken and another is tried; any other error ends the search with errno
// kept. After uniqueNameAttempts clashes the result is empty, with errno still EEXIST.
QString makeUniqueFolderAt(int folder, const QString &prefix)
{
    for (int attempt = 0; attempt < uniqueNameAttempts; ++attempt) {
        const QString name = randomName(prefix);
        if (::mkdirat(folder, encoded(name).constData(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

// RENAME_NOREPLACE makes the kernel refuse a taken name with EEXIST instead of replacing that
// entry, so checking and renaming are one step.
QString renameToUniqueAt(int folder, const QString &from, const QString &prefix)
{
    const QByteArray source = encoded(from);
    for (int attempt = 0; attempt < uniqueNameAttempts; ++attempt) {
        const QString name = randomName(prefix);
        if (::renameat2(folder, source.constData(), folder, encoded(name).constData(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

void removeEntryAt(int folder, const QString &name)
{
    removeBelow(folder, name, 0);
}

QStringList subfoldersOf(int folder)
{
    return namesOfKind(folder, S_IFDIR);
}

QStringList filesOf(int folder)
{
    return namesOfKind(folder, S_IFREG);
}

qint64 sizeOfFolderAt(int folder, const QString &name)
{
    return sizeBelow(folder, name, 0);
}
