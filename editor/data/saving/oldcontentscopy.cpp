#include "oldcontentscopy.h"

#include "copystatefolder.h"
#include "filelock.h"
#include "folderentries.h"
#include "savefiles.h"
#include "systemtext.h"
#include "writtenmark.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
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

// The mark that the save of the copy in the entry open on `entry` left;
// invalid when none.
WrittenMark markIn(int entry)
{
    QString reason;
    const int descriptor = openRegularAt(entry, writtenMarkName, O_RDONLY, 0, &reason);
    if (descriptor < 0)
        return WrittenMark();
    QFile mark;
    if (!mark.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return WrittenMark();
    }
    return WrittenMark::parse(mark.readAll());
}

// Writes all of `text` to the file open on `descriptor` from its start;
// false with errno set.
bool writeAll(int descriptor, const QByteArray &text)
{
    for (qint64 done = 0; done < text.size();) {
        const ssize_t put = ::pwrite(descriptor, text.constData() + done, size_t(text.size() - done), done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

// A RAM-backed folder loses the copy with a reboot; there it only counts
// for a file that lives in memory too.
bool keptInMemoryOnly(int folder, int fileDescriptor)
{
    struct statfs place;
    struct statfs file;
    if (::fstatfs(folder, &place) != 0 || ::fstatfs(fileDescriptor, &file) != 0)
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
    if (m_entry >= 0)
        ::close(m_entry);
    m_copy = -1;
    m_entry = -1;
    m_size = -1;
}

bool OldContentsCopy::taken() const
{
    return m_size >= 0;
}

bool OldContentsCopy::keptFromAnEarlierSave() const
{
    return m_keptFromAnEarlierSave;
}

QString OldContentsCopy::path() const
{
    return m_path;
}

qint64 OldContentsCopy::size() const
{
    return m_size;
}

int OldContentsCopy::createUnnamedFile() const
{
    const ActingUser acting(m_owner);
    if (!acting.failure().isEmpty()) {
        errno = EPERM;
        return -1;
    }
    return ::openat(m_entry, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
    m_folder = StateFolder::open(m_owner, true, &reason);
    if (!m_folder.isOpen()) {
        errorString = QObject::tr("%1: %2").arg(noSafetyCopy(), reason);
        return false;
    }
    if (keptInMemoryOnly(m_folder.descriptor(), descriptor)) {
        errorString = QObject::tr("%1: %2 is kept in memory only").arg(noSafetyCopy(), m_folder.path());
        return false;
    }
    tidyEntries(m_folder, identity);
    struct stat entry;
    if (::fstatat(m_folder.descriptor(), encoded(identity.key()).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        m_keptFromAnEarlierSave = useCheckedEntry(identity, descriptor);
        if (m_keptFromAnEarlierSave)
            return true;
        qWarning("%s", qPrintable(errorString));
        setAside(m_folder, identity.key());
    }
    return makeEntry(descriptor, realPath, identity);
}

// Uses the copy in the entry of the file `identity` names, open on
// `descriptor`, only when a save made it for its owner and that file; false
// with `errorString` naming the reason otherwise.
bool OldContentsCopy::useCheckedEntry(const FileIdentity &identity, int descriptor)
{
    const QString name = identity.key();
    const QString entryPath = m_folder.pathOf(name);
    const int entry = openFolderAt(m_folder.descriptor(), name);
    if (entry < 0) {
        errorString = errno == ENOENT ? QObject::tr("%1 keeps none").arg(m_folder.path())
                                      : QObject::tr("%1 is not a folder").arg(entryPath);
        return false;
    }
    struct stat status;
    if (::fstat(entry, &status) != 0 || status.st_uid != m_owner.uid || (status.st_mode & 077) != 0) {
        errorString = notPrivateReason(entryPath, m_owner);
        ::close(entry);
        return false;
    }
    const CopyRecord record = readRecord(entry, identity);
    const CopyRecord::Match match = record.isValid() ? record.match(identity) : CopyRecord::Match::otherFile;
    const QString copyPath = entryPath + QLatin1Char('/') + record.copy;
    QString reason;
    const int copy =
        match == CopyRecord::Match::otherFile ? -1 : openRegularAt(entry, record.copy, O_RDWR, 0, &reason);
    QString distrust = match == CopyRecord::Match::otherFile
        ? QObject::tr("%1 holds no copy made for this file").arg(entryPath)
        : copy < 0 ? QObject::tr("the copy %1 cannot be used: %2").arg(copyPath, reason)
                   : untrustedBecause(copy, copyPath, m_owner.uid);
    if (distrust.isEmpty() && match == CopyRecord::Match::notTold
        && !holdsWhatTheCutFileHeld(descriptor, copy, record, markIn(entry)))
        distrust = QObject::tr("the file cannot be shown to be the one whose old contents %1 holds").arg(copyPath);
    if (!distrust.isEmpty()) {
        errorString = distrust;
        if (copy >= 0)
            ::close(copy);
        ::close(entry);
        return false;
    }
    ::fstat(copy, &status);
    release();
    m_copy = copy;
    m_entry = entry;
    m_entryName = name;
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
bool OldContentsCopy::makeEntry(int descriptor, const QString &realPath, const FileIdentity &identity)
{
    const QString name = identity.key();
    const QString filling = makeUniqueFolderAt(m_folder.descriptor(), fillingPrefix(name));
    const int entry = filling.isEmpty() ? -1 : openFolderAt(m_folder.descriptor(), filling);
    if (entry < 0) {
        errorString = QObject::tr("%1: cannot create a folder in %2: %3")
                          .arg(noSafetyCopy(), m_folder.path(), systemError(errno));
        return false;
    }
    release();
    m_entry = entry;
    // Held while this save lasts: a lock that can be taken tells an entry
    // that a killed save left from one that a save at work fills.
    ::flock(m_entry, LOCK_EX | LOCK_NB);
    if (!fillEntry(m_entry, m_folder.pathOf(filling), descriptor, realPath, identity)) {
        errorString = QObject::tr("%1 in %2: %3").arg(noSafetyCopy(), m_folder.path(), errorString);
        release();
        removeEntryAt(m_folder.descriptor(), filling);
        return false;
    }
    if (::renameat(m_folder.descriptor(), encoded(filling).constData(), m_folder.descriptor(),
                   encoded(name).constData())
            != 0
        || !m_folder.sync()) {
        errorString =
            QObject::tr("%1: cannot name %2: %3").arg(noSafetyCopy(), m_folder.pathOf(name), systemError(errno));
        release();
        removeEntryAt(m_folder.descriptor(), filling);
        return false;
    }
    m_entryName = name;
    m_path = m_folder.pathOf(name) + QLatin1Char('/') + copyName(realPath);
    return true;
}

bool OldContentsCopy::fillEntry(int filling, const QString &fillingPath, int descriptor, const QString &realPath,
                                const FileIdentity &identity)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        errorString = QObject::tr("it cannot be examined: %1").arg(systemError(errno));
        return false;
    }
    QString reason;
    const int record = openRegularAt(filling, recordName, O_WRONLY | O_CREAT | O_EXCL, 0600, &reason);
    const QByteArray recorded = CopyRecord::textFor(identity, status.st_uid, realPath, copyName(realPath));
    const bool recordWritten = record >= 0
        && ::write(record, recorded.constData(), size_t(recorded.size())) == recorded.size() && ::fsync(record) == 0;
    const int recordError = errno;
    if (record >= 0)
        ::close(record);
    if (!recordWritten) {
        errorString = QObject::tr("cannot write %1/%2: %3")
                          .arg(fillingPath, recordName, record < 0 ? reason : systemError(recordError));
        return false;
    }
    m_copy = openRegularAt(filling, copyName(realPath), O_RDWR | O_CREAT | O_EXCL, 0600, &reason);
    if (m_copy < 0) {
        errorString = QObject::tr("cannot create %1/%2: %3").arg(fillingPath, copyName(realPath), reason);
        return false;
    }
    if (!copyFrom(descriptor, status.st_size))
        return false;
    if (::fsync(filling) != 0) {
        errorString = QObject::tr("cannot write %1 to disk: %2").arg(fillingPath, systemError(errno));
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
    const QString markPath = m_folder.pathOf(m_entryName) + QLatin1Char('/') + writtenMarkName;
    if (!acting.failure().isEmpty()) {
        errorString = QObject::tr("cannot write %1: %2").arg(markPath, acting.failure());
        return false;
    }
    QString reason;
    // Cut only once it is known to be a file of the entry's own.
    const int mark = openRegularAt(m_entry, writtenMarkName, O_WRONLY | O_CREAT, 0600, &reason);
    struct stat status;
    if (mark >= 0 && (::fstat(mark, &status) != 0 || status.st_nlink != 1 || status.st_uid != m_owner.uid)) {
        ::close(mark);
        errorString = QObject::tr("cannot write %1: it has other names or another owner").arg(markPath);
        return false;
    }
    const bool marked = mark >= 0 && ::ftruncate(mark, 0) == 0 && writeAll(mark, written.text()) && ::fsync(mark) == 0;
    const int error = errno;
    if (mark >= 0)
        ::close(mark);
    if (!marked) {
        errorString = QObject::tr("cannot write %1: %2").arg(markPath, mark < 0 ? reason : systemError(error));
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
    const int folder = m_folder.descriptor();
    const QString finished = finishedEntry(m_entryName);
    // A finished mark that a killed removal left is in the way of this one.
    removeEntryAt(folder, finished);
    if (::renameat(folder, encoded(m_entryName).constData(), folder, encoded(finished).constData()) != 0
        || !m_folder.sync()) {
        errorString = QObject::tr("the copy of its old contents stays in %1: %2").arg(m_path, systemError(errno));
        return false;
    }
    release();
    removeEntryAt(folder, finished);
    m_folder.sync();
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
    m_folder = StateFolder::open(m_owner, false, &errorString);
    if (!m_folder.isOpen())
        return false;
    tidyEntries(m_folder, identity);
    return useCheckedEntry(identity, descriptor);
}

QString OldContentsCopy::settleUnfinishedSave(const QString &path)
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
