#include "oldcontentscopy.h"

#include "copystatefolder.h"
#include "filelock.h"
#include "privatefolder.h"
#include "savefiles.h"
#include "systemtext.h"
#include "writtenmark.h"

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

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The most one sendfile() call is asked to move.
constexpr size_t largestTransfer = 1 << 30;

// Why the copy open on `descriptor` at `path` cannot be one that a save made
// for `owner`; empty when it can.
QString untrustedBecause(int descriptor, const QString &path, uid_t owner)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return QObject::tr("%1 cannot be examined: %2").arg(path, systemError(errno));
    if (!S_ISREG(status.st_mode))
        return QObject::tr("%1 is not a regular file").arg(path);
    if (status.st_uid != owner)
        return QObject::tr("%1 belongs to another user").arg(path);
    if (status.st_nlink != 1)
        return QObject::tr("%1 has other names too").arg(path);
    if ((status.st_mode & 077) != 0)
        return QObject::tr("other users may read or write %1").arg(path);
    return QString();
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

// Whether the files open on `a` and `b` hold the same bytes.
bool sameContents(int a, int b)
{
    struct stat statusA;
    struct stat statusB;
    return ::fstat(a, &statusA) == 0 && ::fstat(b, &statusB) == 0 && statusA.st_size == statusB.st_size
        && sameBytes(a, b, 0, statusA.st_size);
}

// Whether the file open on `file` is, by what it holds, the one whose old
// contents the copy open on `copy` keeps, as `record` and the save's `mark`
// describe them: for file systems that tell no file from a later one with
// its inode. Its owner must be the one recorded, and it must hold the copy
// itself, all that the save marked written, or that as far as the save got
// and the copy beyond.
bool holdsWhatTheCutFileHeld(int file, int copy, const CopyRecord &record, const WrittenMark &mark)
{
    struct stat status;
    if (!record.hasOwner || ::fstat(file, &status) != 0 || status.st_uid != record.owner)
        return false;
    return sameContents(file, copy) || mark.isHeldBy(file) || mark.showsACutSaveOf(file, copy);
}

// The mark that the save of the copy in `entry` left; invalid when none.
WrittenMark markIn(const QString &entry)
{
    QFile mark(writtenMarkPath(entry));
    return mark.open(QIODevice::ReadOnly) ? WrittenMark::parse(mark.readAll()) : WrittenMark();
}

// A RAM-backed folder loses the copy with a reboot; there it only counts
// for a file that lives in memory too.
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

// The file at `path`, opened and locked for a look at its copy: shared for
// a look, alone for a change. -1 with `reason` set when it cannot be had or a
// save of it is at work.
int openLocked(const QString &path, bool forChange, QString *reason)
{
    const QByteArray realPath = encoded(QFileInfo(path).canonicalFilePath());
    const int descriptor = realPath.isEmpty()
        ? -1
        : ::open(realPath.constData(), (forChange ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        *reason = QObject::tr("Cannot open %1: %2").arg(path, systemError(realPath.isEmpty() ? ENOENT : errno));
        return -1;
    }
    const FileLock lock = FileLock::take(descriptor, forChange ? F_WRLCK : F_RDLCK);
    if (!lock.allowsWork()) {
        *reason = QObject::tr("%1: %2").arg(path, lock.refusal());
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

OldContentsCopy::~OldContentsCopy()
{
    release();
}

QString OldContentsCopy::noSafetyCopy() const
{
    return m_owner.isThisUser ? QObject::tr("no safety copy of its old contents can be kept")
                              : QObject::tr("no safety copy of its old contents can be kept for its owner");
}

void OldContentsCopy::release()
{
    if (m_copy >= 0)
        ::close(m_copy);
    m_copy = -1;
    m_size = -1;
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
    const FileIdentity identity = FileIdentity::ofDescriptor(descriptor);
    if (!identity.isValid()) {
        errorString = QObject::tr("it cannot be examined: %1").arg(systemError(errno));
        return false;
    }
    const FileLock lock = FileLock::take(descriptor, F_WRLCK);
    if (!lock.allowsWork()) {
        errorString = lock.refusal();
        return false;
    }
    m_owner = CopyOwner::ofFile(descriptor);
    const ActingUser acting(m_owner);
    if (!acting.failure().isEmpty()) {
        errorString = QObject::tr("%1: %2").arg(noSafetyCopy(), acting.failure());
        return false;
    }
    QString reason;
    const QString base = stateFolder(m_owner, &reason);
    if (base.isEmpty()) {
        errorString = QObject::tr("%1: %2").arg(noSafetyCopy(), reason);
        return false;
    }
    QDir().mkpath(QFileInfo(base).absolutePath());
    if (makePrivateFolder(encoded(base).constData(), m_owner.uid) != PrivateFolder::Ready) {
        privateStateFolder(m_owner, &reason);
        errorString = QObject::tr("%1: %2").arg(noSafetyCopy(), reason);
        return false;
    }
    if (keptInMemoryOnly(base, descriptor)) {
        errorString = QObject::tr("%1: %2 is kept in memory only").arg(noSafetyCopy(), base);
        return false;
    }
    tidyEntries(base, identity);
    const QString entry = base + QLatin1Char('/') + identity.key();
    if (QFileInfo::exists(entry)) {
        if (useCheckedEntry(entry, identity, descriptor))
            return true;
        qWarning("%s", qPrintable(errorString));
        setAside(base, identity.key());
    }
    return makeEntry(descriptor, realPath, base, identity);
}

// Uses the copy in `entry` only when a save made it for its owner and the
// file `identity` names, open on `descriptor`; false with `errorString`
// naming the reason otherwise.
bool OldContentsCopy::useCheckedEntry(const QString &entry, const FileIdentity &identity, int descriptor)
{
    if (!isPrivateFolder(encoded(entry).constData(), m_owner.uid)) {
        errorString = notPrivateReason(entry, m_owner);
        return false;
    }
    const CopyRecord record = readRecord(entry, identity);
    const CopyRecord::Match match = record.isValid() ? record.match(identity) : CopyRecord::Match::otherFile;
    if (match == CopyRecord::Match::otherFile) {
        errorString = QObject::tr("%1 holds no copy made for this file").arg(entry);
        return false;
    }
    const QString copyPath = entry + QLatin1Char('/') + record.copy;
    const int copy = ::open(encoded(copyPath).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (copy < 0) {
        errorString = QObject::tr("the copy %1 cannot be opened: %2").arg(copyPath, systemError(errno));
        return false;
    }
    const QString distrust = untrustedBecause(copy, copyPath, m_owner.uid);
    if (!distrust.isEmpty()) {
        errorString = distrust;
        ::close(copy);
        return false;
    }
    if (match == CopyRecord::Match::notTold && !holdsWhatTheCutFileHeld(descriptor, copy, record, markIn(entry))) {
        errorString = QObject::tr("the file cannot be shown to be the one whose old contents %1 holds").arg(copyPath);
        ::close(copy);
        return false;
    }
    struct stat status;
    ::fstat(copy, &status);
    release();
    m_copy = copy;
    m_entry = entry;
    m_path = copyPath;
    m_size = status.st_size;
    return true;
}

bool OldContentsCopy::copyFrom(int descriptor, qint64 size)
{
    const qint64 moved = transferRest(m_copy, descriptor, 0);
    if (moved < 0) {
        errorString = QObject::tr("cannot copy its contents: %1").arg(systemError(errno));
        return false;
    }
    if (moved != size) {
        errorString = QObject::tr("it changed while it was copied");
        return false;
    }
    // Synced before the file changes, so that the copy outlasts a crash.
    if (::fsync(m_copy) != 0) {
        errorString = QObject::tr("cannot write its copy to disk: %1").arg(systemError(errno));
        return false;
    }
    return true;
}

// The copy and its record fill an entry of their own, which takes its name
// only once both are durable.
bool OldContentsCopy::makeEntry(int descriptor, const QString &realPath, const QString &base,
                                const FileIdentity &identity)
{
    const QString entry = base + QLatin1Char('/') + identity.key();
    QByteArray filling = encoded(fillingTemplate(entry));
    if (!::mkdtemp(filling.data())) {
        errorString =
            QObject::tr("%1: cannot create a folder in %2: %3").arg(noSafetyCopy(), base, systemError(errno));
        return false;
    }
    const QString made = QFile::decodeName(filling);
    if (!fillEntry(made, descriptor, realPath, identity)) {
        errorString = QObject::tr("%1 in %2: %3").arg(noSafetyCopy(), base, errorString);
        release();
        removeEntry(made);
        return false;
    }
    if (::rename(filling.constData(), encoded(entry).constData()) != 0 || !syncFolder(base)) {
        errorString = QObject::tr("%1: cannot name %2: %3").arg(noSafetyCopy(), entry, systemError(errno));
        release();
        removeEntry(made);
        return false;
    }
    m_entry = entry;
    m_path = entry + QLatin1Char('/') + copyName(realPath);
    return true;
}

bool OldContentsCopy::fillEntry(const QString &filling, int descriptor, const QString &realPath,
                                const FileIdentity &identity)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        errorString = QObject::tr("it cannot be examined: %1").arg(systemError(errno));
        return false;
    }
    QFile record(recordPath(filling));
    const QByteArray recorded = CopyRecord::textFor(identity, status.st_uid, realPath, copyName(realPath));
    if (!record.open(QIODevice::WriteOnly) || record.write(recorded) != recorded.size() || !record.flush()
        || ::fsync(record.handle()) != 0) {
        errorString = QObject::tr("cannot write %1: %2").arg(record.fileName(), record.errorString());
        return false;
    }
    record.close();
    const QString copyPath = filling + QLatin1Char('/') + copyName(realPath);
    m_copy = ::open(encoded(copyPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_copy < 0) {
        errorString = QObject::tr("cannot create %1: %2").arg(copyPath, systemError(errno));
        return false;
    }
    if (!copyFrom(descriptor, status.st_size))
        return false;
    if (!syncFolder(filling)) {
        errorString = QObject::tr("cannot write %1 to disk: %2").arg(filling, systemError(errno));
        return false;
    }
    m_size = status.st_size;
    return true;
}

bool OldContentsCopy::putBack(int descriptor)
{
    const auto failed = [this](const QString &step, int error) {
        errorString = QObject::tr("its old contents could not be put back (%1: %2); they are kept in %3")
                          .arg(step, systemError(error), m_path);
        return false;
    };
    // Written over the new contents, whose blocks the save reserved, before
    // the file is cut to its old size.
    if (::lseek(descriptor, 0, SEEK_SET) != 0)
        return failed(QObject::tr("seek"), errno);
    const qint64 moved = transferRest(descriptor, m_copy, 0);
    if (moved < 0)
        return failed(QObject::tr("write"), errno);
    if (moved != m_size)
        return failed(QObject::tr("write"), EIO);
    if (::ftruncate(descriptor, m_size) != 0)
        return failed(QObject::tr("cut to size"), errno);
    if (::fsync(descriptor) != 0)
        return failed(QObject::tr("write to disk"), errno);
    return remove();
}

bool OldContentsCopy::markWritten(int descriptor, qint64 length)
{
    const WrittenMark written = WrittenMark::of(descriptor, length);
    if (!written.isValid()) {
        errorString = QObject::tr("what was written cannot be read back: %1").arg(systemError(errno));
        return false;
    }
    // Synced: where the file system tells no file from a later one with its
    // inode, only the mark shows after a crash that the file is this one.
    const ActingUser acting(m_owner);
    QFile mark(writtenMarkPath(m_entry));
    if (!acting.failure().isEmpty()) {
        errorString = QObject::tr("cannot write %1: %2").arg(mark.fileName(), acting.failure());
        return false;
    }
    const QByteArray text = written.text();
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) || mark.write(text) != text.size() || !mark.flush()
        || ::fsync(mark.handle()) != 0) {
        errorString = QObject::tr("cannot write %1: %2").arg(mark.fileName(), mark.errorString());
        return false;
    }
    return true;
}

// Whether the file open on `descriptor` holds all that a save marked written
// before it was killed; the cut to that length and the sync that the save
// had left are done here.
bool OldContentsCopy::finishWrittenSave(int descriptor)
{
    const ActingUser acting(m_owner);
    if (!acting.failure().isEmpty())
        return false;
    const WrittenMark mark = markIn(m_entry);
    const qint64 length = mark.length;
    struct stat status;
    if (!mark.isHeldBy(descriptor) || ::fstat(descriptor, &status) != 0)
        return false;
    if (status.st_size > length && ::truncate(("/proc/self/fd/" + QByteArray::number(descriptor)).constData(), length) != 0)
        return false;
    return ::fsync(descriptor) == 0;
}

bool OldContentsCopy::remove()
{
    const ActingUser acting(m_owner);
    if (!acting.failure().isEmpty()) {
        errorString = QObject::tr("the copy of its old contents stays in %1: %2").arg(m_path, acting.failure());
        return false;
    }
    const QString base = QFileInfo(m_entry).absolutePath();
    const QByteArray finished = encoded(finishedEntry(m_entry));
    // A finished mark that a killed removal left is in the way of this one.
    removeEntry(QFile::decodeName(finished));
    if (::rename(encoded(m_entry).constData(), finished.constData()) != 0 || !syncFolder(base)) {
        errorString = QObject::tr("the copy of its old contents stays in %1: %2").arg(m_path, systemError(errno));
        return false;
    }
    release();
    removeEntry(QFile::decodeName(finished));
    syncFolder(base);
    return true;
}

// Uses the copy that an unfinished save left for the file open on
// `descriptor`; false with `errorString` set when there is none its owner
// can trust.
bool OldContentsCopy::useLeftFor(int descriptor)
{
    const FileIdentity identity = FileIdentity::ofDescriptor(descriptor);
    if (!identity.isValid()) {
        errorString = QObject::tr("the file cannot be examined: %1").arg(systemError(errno));
        return false;
    }
    m_owner = CopyOwner::ofFile(descriptor);
    const ActingUser acting(m_owner);
    if (!acting.failure().isEmpty()) {
        errorString = acting.failure();
        return false;
    }
    const QString base = privateStateFolder(m_owner, &errorString);
    if (base.isEmpty())
        return false;
    tidyEntries(base, identity);
    const QString entry = base + QLatin1Char('/') + identity.key();
    if (!QFileInfo::exists(entry)) {
        errorString = QObject::tr("%1 keeps none").arg(base);
        return false;
    }
    return useCheckedEntry(entry, identity, descriptor);
}

QString OldContentsCopy::leftBy(const QString &path)
{
    QString reason;
    const int descriptor = openLocked(path, false, &reason);
    if (descriptor < 0)
        return QString();
    removeStaleTemporaries(QFileInfo(path).canonicalFilePath());
    OldContentsCopy copy;
    // A file that equals its copy lost nothing: there is nothing to offer.
    // Nor does a file that holds all that the save wrote.
    if (copy.useLeftFor(descriptor)
        && (sameContents(descriptor, copy.m_copy) || copy.finishWrittenSave(descriptor)) && !copy.remove())
        qWarning("%s", qPrintable(copy.errorString));
    ::close(descriptor);
    return copy.taken() ? copy.path() : QString();
}

bool OldContentsCopy::restore(const QString &path, QString *error)
{
    const int descriptor = openLocked(path, true, error);
    if (descriptor < 0)
        return false;
    OldContentsCopy copy;
    const bool found = copy.useLeftFor(descriptor);
    const bool restored = found && copy.putBack(descriptor);
    ::close(descriptor);
    if (!found)
        *error = QObject::tr("No copy of the old contents of %1 can be used: %2").arg(path, copy.errorString);
    else if (!restored)
        *error = QObject::tr("%1: %2").arg(path, copy.errorString);
    return restored;
}

bool OldContentsCopy::discard(const QString &path, QString *error)
{
    const int descriptor = openLocked(path, false, error);
    if (descriptor < 0)
        return false;
    OldContentsCopy copy;
    const bool removed = copy.useLeftFor(descriptor) && copy.remove();
    ::close(descriptor);
    if (!removed)
        *error = QObject::tr("The copy of the old contents of %1 cannot be removed: %2").arg(path, copy.errorString);
    return removed;
}
