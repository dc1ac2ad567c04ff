#include "savefiles.h"

#include "filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Another save may take a fresh temporary file for a stale one and remove
// it before it is locked; the next name is then tried.
constexpr int creationAttempts = 3;
constexpr int longestName = NAME_MAX;
// The pieces a copy goes through where the kernel cannot copy itself, and
// in which two files are compared.
constexpr qint64 copyBlockSize = 1 << 20;

const QString temporaryMark = QStringLiteral(".saving-");

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

QString temporaryPrefix(const QString &fileName)
{
    const int room = longestName - temporaryRandomLength - 1 - temporaryMark.size();
    QString kept = fileName;
    // Cut by characters, so that no character is cut in two.
    while (QFile::encodeName(kept).size() > room)
        kept.chop(1);
    return QLatin1Char('.') + kept + temporaryMark;
}

int createTemporary(const QString &folder, const QString &fileName, QString *path)
{
    const QString pattern =
        folder + QLatin1Char('/') + temporaryPrefix(fileName) + QString(temporaryRandomLength, QLatin1Char('X'));
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        QByteArray name = QFile::encodeName(pattern);
        const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0)
            return -1;
        struct stat opened;
        struct stat named;
        // A save at work holds a lock on its temporary file; where the file
        // system keeps none, nothing can tell it from a stale one, and only
        // a locked one is ever removed as stale.
        const bool ours = FileLock::take(descriptor, F_WRLCK).allowsWork() && ::fstat(descriptor, &opened) == 0
            && ::lstat(name.constData(), &named) == 0 && sameFile(opened, named);
        if (ours) {
            *path = QFile::decodeName(name);
            return descriptor;
        }
        ::close(descriptor);
    }
    errno = EEXIST;
    return -1;
}

void removeStaleTemporaries(const QString &realPath)
{
    const QFileInfo real(realPath);
    const QString prefix = temporaryPrefix(real.fileName());
    const QDir folder = real.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!name.startsWith(prefix) || name.size() != prefix.size() + temporaryRandomLength)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int descriptor = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat status;
        // Only what a save of this user made: another user's file is not ours to remove.
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
            && FileLock::take(descriptor, F_WRLCK).outcome == FileLock::Outcome::taken)
            ::unlink(path.constData());
        ::close(descriptor);
    }
}

bool syncFolder(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}

bool copyRange(int from, qint64 fromOffset, int to, qint64 toOffset, qint64 length)
{
    loff_t in = fromOffset;
    loff_t out = toOffset;
    while (length > 0) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t(length), 0);
        if (copied > 0) {
            length -= copied;
            continue;
        }
        if (copied == 0)
            errno = EIO;
        if (copied == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            return false;
        break;
    }
    std::vector<char> block(size_t(std::min(length, copyBlockSize)));
    while (length > 0) {
        const ssize_t got = ::pread(from, block.data(), size_t(std::min(length, copyBlockSize)), in);
        if (got == 0)
            errno = EIO;
        if (got <= 0)
            return false;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, block.data() + done, size_t(got - done), out);
            if (put == 0)
                errno = EIO;
            if (put <= 0)
                return false;
            done += put;
            out += put;
        }
        in += got;
        length -= got;
    }
    return true;
}

bool sameBytes(int a, int b, qint64 from, qint64 to)
{
    std::vector<char> pieceA(size_t(std::min(std::max<qint64>(to - from, 0), copyBlockSize)));
    std::vector<char> pieceB(pieceA.size());
    for (qint64 offset = from; offset < to;) {
        const size_t wanted = size_t(std::min(copyBlockSize, to - offset));
        const ssize_t readA = ::pread(a, pieceA.data(), wanted, offset);
        if (readA <= 0 || ::pread(b, pieceB.data(), size_t(readA), offset) != readA
            || std::memcmp(pieceA.data(), pieceB.data(), size_t(readA)) != 0)
            return false;
        offset += readA;
    }
    return true;
}
