#include "oldcontentscopy.h"

#include "privatefolder.h"
#include "savefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The most one sendfile() call is asked to move.
constexpr size_t largestTransfer = 1 << 30;
constexpr int longestName = NAME_MAX;
// Names inside a copy's folder in the state folder.
const QString recordName = QStringLiteral("origin");
const QString copyBaseName = QStringLiteral("copy");
// mkdtemp's template for the folder a copy is made in.
const QString fillingSuffix = QStringLiteral(".XXXXXX");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Moves what `from` holds from `offset` on to the current position of `to`;
// the bytes moved, or -1 with errno set.
qint64 transferRest(int to, int from, off_t offset)
{
    const off_t start = offset;
    for (;;) {
        const ssize_t moved = ::sendfile(to, from, &offset, largestTransfer);
        if (moved == 0)
            return offset - start;
        if (moved < 0 && errno != EINTR)
            return -1;
    }
}

// The hidden name beside the file, which keeps the file's suffix so that the
// copy opens as what it is; empty where the name would be too long.
QString besidePath(const QString &realPath)
{
    const QFileInfo info(realPath);
    const QString name = QStringLiteral(".~") + info.fileName();
    if (encoded(name).size() > longestName)
        return QString();
    return info.absolutePath() + QLatin1Char('/') + name;
}

QString stateFolder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    const QString base = state.startsWith('/') ? QFile::decodeName(state)
                                               : QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.local/state");
    return base + QStringLiteral("/vrxeditor");
}

QString entryKey(const struct stat &status)
{
    return QStringLiteral("%1-%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
}

QString copyName(const QString &realPath)
{
    const QString suffix = QFileInfo(realPath).suffix();
    return suffix.isEmpty() ? copyBaseName : copyBaseName + QLatin1Char('.') + suffix;
}

bool isSameFile(const QString &path, const struct stat &status)
{
    struct stat other;
    return ::stat(encoded(path).constData(), &other) == 0 && other.st_dev == status.st_dev
        && other.st_ino == status.st_ino;
}

QByteArray readRecord(const QString &entry)
{
    QFile record(entry + QLatin1Char('/') + recordName);
    return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
}

// The copy in the state folder of the file `status` describes, when its
// record names a path of that same file.
QString stateCopyOf(const struct stat &status)
{
    const QString entry = stateFolder() + QLatin1Char('/') + entryKey(status);
    const QString origin = QFile::decodeName(readRecord(entry));
    if (origin.isEmpty() || !isSameFile(origin, status))
        return QString();
    return entry + QLatin1Char('/') + copyName(origin);
}

// Whether a save at work holds the copy.
bool heldBySave(const QString &copyPath)
{
    const int descriptor = ::open(encoded(copyPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(descriptor);
    return held;
}

bool isRegularFile(const QString &path)
{
    struct stat status;
    return ::lstat(encoded(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The copy left for the file `status` describes, at `realPath`, whether or
// not a save holds it.
QString existingCopy(const QString &realPath, const struct stat &status)
{
    const QString beside = besidePath(realPath);
    if (!beside.isEmpty() && isRegularFile(beside))
        return beside;
    const QString inState = stateCopyOf(status);
    return !inState.isEmpty() && isRegularFile(inState) ? inState : QString();
}

// A RAM-backed folder loses the copy with a reboot; there it only counts
// beside a file that lives there too.
bool keptInMemoryOnly(const QString &folder, int fileDescriptor)
{
    struct statfs place;
    struct statfs file;
    if (::statfs(encoded(folder).constData(), &place) != 0 || ::fstatfs(fileDescriptor, &file) != 0)
        return false;
    const auto inMemory = [](const struct statfs &system) {
        return system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
    };
    return inMemory(place) && !inMemory(file);
}

void removeEntry(const QString &entry)
{
    QDir(entry).removeRecursively();
}

bool removeRecord(const QString &entry)
{
    return ::unlink(encoded(entry + QLatin1Char('/') + recordName).constData()) == 0
        && ::rmdir(encoded(entry).constData()) == 0;
}

QStringList copiesIn(const QString &entry)
{
    return QDir(entry).entryList({copyBaseName + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
}

// Removes the folders that saves of the same file began to fill and were
// killed before the copy in them was whole, or began to remove and were
// killed after the copy had gone; a save at work holds its copy.
void removeUnfinishedEntries(const QString &base, const QString &key)
{
    const QString entry = base + QLatin1Char('/') + key;
    if (QFileInfo(entry).isDir() && copiesIn(entry).isEmpty())
        removeEntry(entry);
    const QString prefix = key + QLatin1Char('.');
    const int length = key.size() + fillingSuffix.size();
    const QStringList names = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        if (!name.startsWith(prefix) || name.size() != length)
            continue;
        const QString filling = base + QLatin1Char('/') + name;
        const QStringList copies = copiesIn(filling);
        if (copies.isEmpty() || !heldBySave(filling + QLatin1Char('/') + copies.first()))
            removeEntry(filling);
    }
}

} // namespace

OldContentsCopy::~OldContentsCopy()
{
    if (m_copy >= 0)
        ::close(m_copy);
}

bool OldContentsCopy::taken() const
{
    return m_size >= 0;
}

QString OldContentsCopy::path() const
{
    return m_path;
}

bool OldContentsCopy::take(int descriptor, const QString &realPath)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        errorString = systemError(errno);
        return false;
    }
    const QString left = existingCopy(realPath, status);
    if (!left.isEmpty())
        return adopt(left);
    if (takeBeside(descriptor, realPath, status))
        return true;
    const QString besideReason = errorString;
    if (takeIntoStateFolder(descriptor, realPath, status))
        return true;
    errorString = QObject::tr("no safety copy of its old contents can be kept (%1; %2)").arg(besideReason, errorString);
    return false;
}

bool OldContentsCopy::adopt(const QString &copyPath)
{
    m_copy = ::open(encoded(copyPath).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (m_copy < 0) {
        errorString = QObject::tr("the copy %1 that an unfinished save left cannot be opened: %2")
                          .arg(copyPath, systemError(errno));
        return false;
    }
    struct stat status;
    if (!lockWholeFile(m_copy) || ::fstat(m_copy, &status) != 0) {
        errorString = QObject::tr("another save of the file is at work");
        ::close(m_copy);
        m_copy = -1;
        return false;
    }
    m_path = copyPath;
    const QString folder = QFileInfo(copyPath).absolutePath();
    if (QFileInfo(folder).absolutePath() == QFileInfo(stateFolder()).absoluteFilePath())
        m_entry = folder;
    m_size = status.st_size;
    return true;
}

bool OldContentsCopy::copyFrom(int descriptor, qint64 size)
{
    const qint64 moved = transferRest(m_copy, descriptor, 0);
    if (moved >= 0 && moved != size)
        errno = EIO;
    // Synced before the file changes, so that the copy outlasts a crash.
    return moved == size && ::fsync(m_copy) == 0;
}

bool OldContentsCopy::takeBeside(int descriptor, const QString &realPath, const struct stat &status)
{
    const QString target = besidePath(realPath);
    const QString folder = QFileInfo(realPath).absolutePath();
    if (target.isEmpty()) {
        errorString = QObject::tr("its name leaves no room for another beside it");
        return false;
    }
    QString temporary;
    m_copy = createTemporary(folder, QFileInfo(realPath).fileName(), &temporary);
    if (m_copy < 0) {
        errorString = QObject::tr("cannot create a file in %1: %2").arg(folder, systemError(errno));
        return false;
    }
    // A link, unlike rename(), never replaces a copy that appeared meanwhile.
    const bool made = copyFrom(descriptor, status.st_size)
        && ::link(encoded(temporary).constData(), encoded(target).constData()) == 0;
    const int error = errno;
    ::unlink(encoded(temporary).constData());
    if (!made || !syncFolder(folder)) {
        errorString = QObject::tr("cannot write %1: %2").arg(made ? folder : target, systemError(made ? errno : error));
        if (made)
            ::unlink(encoded(target).constData());
        ::close(m_copy);
        m_copy = -1;
        return false;
    }
    m_path = target;
    m_size = status.st_size;
    return true;
}

// The copy and a record of the file it belongs to fill a folder of their
// own, which takes its name only once both are durable.
bool OldContentsCopy::takeIntoStateFolder(int descriptor, const QString &realPath, const struct stat &status)
{
    const QString base = stateFolder();
    QDir().mkpath(QFileInfo(base).absolutePath());
    if (makePrivateFolder(encoded(base).constData()) != PrivateFolder::Ready) {
        errorString = QObject::tr("cannot make the private folder %1").arg(base);
        return false;
    }
    if (keptInMemoryOnly(base, descriptor)) {
        errorString = QObject::tr("%1 is kept in memory only").arg(base);
        return false;
    }
    const QString entry = base + QLatin1Char('/') + entryKey(status);
    removeUnfinishedEntries(base, entryKey(status));
    QByteArray filling = encoded(entry + fillingSuffix);
    if (!::mkdtemp(filling.data())) {
        errorString = QObject::tr("cannot create a folder in %1: %2").arg(base, systemError(errno));
        return false;
    }
    const QString made = QFile::decodeName(filling);
    const QString copyPath = made + QLatin1Char('/') + copyName(realPath);
    QFile record(made + QLatin1Char('/') + recordName);
    bool written = record.open(QIODevice::WriteOnly) && record.write(encoded(realPath)) == encoded(realPath).size()
        && record.flush() && ::fsync(record.handle()) == 0;
    record.close();
    if (written) {
        m_copy = ::open(encoded(copyPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        written = m_copy >= 0 && lockWholeFile(m_copy) && copyFrom(descriptor, status.st_size)
            && syncFolder(made) && ::rename(filling.constData(), encoded(entry).constData()) == 0 && syncFolder(base);
    }
    if (!written) {
        errorString = QObject::tr("cannot write a copy in %1: %2").arg(base, systemError(errno));
        removeEntry(made);
        if (m_copy >= 0)
            ::close(m_copy);
        m_copy = -1;
        return false;
    }
    m_entry = entry;
    m_path = entry + QLatin1Char('/') + copyName(realPath);
    m_size = status.st_size;
    return true;
}

bool OldContentsCopy::putBack(int descriptor)
{
    // Written over the new contents, whose blocks the save reserved, before
    // the file is cut to its old size.
    bool written = ::lseek(descriptor, 0, SEEK_SET) == 0;
    if (written) {
        const qint64 moved = transferRest(descriptor, m_copy, 0);
        if (moved >= 0 && moved != m_size)
            errno = EIO;
        written = moved == m_size;
    }
    if (written && ::ftruncate(descriptor, m_size) == 0 && ::fsync(descriptor) == 0)
        return remove();
    errorString =
        QObject::tr("its old contents could not be put back (%1); they are kept in %2").arg(systemError(errno), m_path);
    return false;
}

bool OldContentsCopy::remove()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // The copy goes first: a removal cut short leaves no copy without its record.
    const bool removed = ::unlink(encoded(m_path).constData()) == 0 && (m_entry.isEmpty() || removeRecord(m_entry));
    if (!removed) {
        errorString = QObject::tr("the copy of its old contents stays in %1").arg(m_path);
        return false;
    }
    syncFolder(m_entry.isEmpty() ? folder : stateFolder());
    if (m_copy >= 0)
        ::close(m_copy);
    m_copy = -1;
    m_size = -1;
    return true;
}

QString OldContentsCopy::leftBy(const QString &path)
{
    const QString realPath = QFileInfo(path).canonicalFilePath();
    struct stat status;
    if (realPath.isEmpty() || ::stat(encoded(realPath).constData(), &status) != 0)
        return QString();
    const QString copy = existingCopy(realPath, status);
    return copy.isEmpty() || heldBySave(copy) ? QString() : copy;
}

bool OldContentsCopy::restore(const QString &path, QString *error)
{
    const QString copyPath = leftBy(path);
    OldContentsCopy copy;
    if (copyPath.isEmpty() || !copy.adopt(copyPath)) {
        *error = QObject::tr("No copy of the old contents of %1 can be had").arg(path);
        return false;
    }
    const QString realPath = QFileInfo(path).canonicalFilePath();
    const int descriptor = ::open(encoded(realPath).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        *error = QObject::tr("Cannot write %1 (%2); its old contents are kept in %3")
                     .arg(path, systemError(errno), copyPath);
        return false;
    }
    const bool restored = copy.putBack(descriptor);
    ::close(descriptor);
    if (!restored)
        *error = QObject::tr("%1: %2").arg(path, copy.errorString);
    return restored;
}

bool OldContentsCopy::discard(const QString &path, QString *error)
{
    const QString copyPath = leftBy(path);
    OldContentsCopy copy;
    if (copyPath.isEmpty() || !copy.adopt(copyPath) || !copy.remove()) {
        *error = QObject::tr("The copy of the old contents of %1 cannot be removed").arg(path);
        return false;
    }
    return true;
}
