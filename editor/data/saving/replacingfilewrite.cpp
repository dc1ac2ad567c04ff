#include "replacingfilewrite.h"

#include "filelock.h"
#include "memoryroom.h"
#include "savefiles.h"
#include "systemtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QStringList>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// As the kernel's own limit on the links followed in one path.
constexpr int maxLinksFollowed = 40;
// A new file gets what a plain save would give it.
constexpr mode_t newFileMode = 0644;
// The pieces in which a stage goes into its file, each handed on to the disk
// as soon as it is there.
constexpr qint64 stagePiece = qint64(32) << 20;
// What the library needs beside a stage in memory while it writes: its
// buffers, and the values a format stores in another order.
constexpr qint64 writerHeadroom = qint64(64) << 20;
constexpr int writerHeadroomShare = 8;

// The bytes a file may still grow by on the file system of `descriptor`.
qint64 spaceFree(int descriptor)
{
    struct statvfs system;
    return ::fstatvfs(descriptor, &system) == 0 ? qint64(system.f_bavail) * qint64(system.f_frsize) : 0;
}

} // namespace

ReplacingFileWrite::ReplacingFileWrite(const QString &targetPath, QString *failureReport)
    : m_targetPath(targetPath)
    , m_failureReport(failureReport)
{
}

ReplacingFileWrite::~ReplacingFileWrite()
{
    m_writeback.reset();
    m_stageWriteback.reset();
    if (!m_committed && !m_inPlace && !m_temporaryPath.isEmpty())
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
    if (!m_committed && m_inPlace && m_oldContents.taken()) {
        if (m_targetTouched) {
            if (!m_oldContents.putBack(m_descriptor) && m_failureReport)
                *m_failureReport += QStringLiteral("\n")
                    + QObject::tr("%1 was written in place, and %2").arg(m_targetPath, m_oldContents.errorString);
        } else if (!m_oldContents.keptFromAnEarlierSave() && !m_oldContents.remove()) {
            // The target is as it was; a copy that an earlier save left stays offered.
            qWarning("%s", qPrintable(m_oldContents.errorString));
        }
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (m_stage >= 0)
        ::close(m_stage);
}

void ReplacingFileWrite::expectContents(qint64 length, bool writableOverOld)
{
    m_expectedLength = length;
    m_writableOverOld = writableOverOld;
}

bool ReplacingFileWrite::open()
{
    if (!resolveTarget())
        return false;
    removeStaleTemporaries(m_realPath);
    // Another name of the file would keep the old contents after a rename.
    const bool opened = m_targetLinks > 1 ? openInPlace() : createTemporary() && keepGroup();
    if (!opened || (m_inPlace && (!keepOldContents() || !createStage())))
        return false;
    m_writeback = std::make_unique<BackgroundWriteback>(m_descriptor);
    return true;
}

QString ReplacingFileWrite::writtenPath() const
{
    return m_stage >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(m_stage) : m_temporaryPath;
}

int ReplacingFileWrite::descriptor() const
{
    return m_stage >= 0 ? m_stage : m_descriptor;
}

bool ReplacingFileWrite::inPlace() const
{
    return m_inPlace;
}

BackgroundWriteback *ReplacingFileWrite::writeback() const
{
    return m_stage >= 0 ? m_stageWriteback.get() : m_writeback.get();
}

void ReplacingFileWrite::fail(const QString &step, int error)
{
    errorString = QStringLiteral("%1: %2").arg(step, systemError(error));
}

// Follows symbolic links to the file they lead to, which may not exist yet.
bool ReplacingFileWrite::resolveTarget()
{
    QString path = QFileInfo(m_targetPath).absoluteFilePath();
    for (int followed = 0; followed <= maxLinksFollowed; ++followed) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status;
        if (::lstat(encoded.constData(), &status) != 0) {
            if (errno != ENOENT) {
                fail(QObject::tr("Cannot examine %1").arg(path), errno);
                return false;
            }
            m_realPath = path;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            if (!S_ISREG(status.st_mode)) {
                errorString = QObject::tr("Cannot save %1: it is not a file").arg(m_targetPath);
                return false;
            }
            // The write bits count for every user: a file protected against
            // writing is not replaced behind the user's back.
            if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(encoded.constData(), W_OK) != 0) {
                errorString = QObject::tr("Cannot save %1: the file is read-only").arg(m_targetPath);
                return false;
            }
            m_realPath = path;
            m_targetExists = true;
            m_targetMode = status.st_mode & 07777;
            m_targetOwner = status.st_uid;
            m_targetGroup = status.st_gid;
            m_targetLinks = status.st_nlink;
            m_targetIdentity = FileIdentity::ofPath(path);
            return true;
        }
        std::vector<char> link(size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(encoded.constData(), link.data(), link.size() - 1);
        if (length < 0) {
            fail(QObject::tr("Cannot follow the link %1").arg(path), errno);
            return false;
        }
        const QString linked = QFile::decodeName(QByteArray(link.data(), int(length)));
        path = QDir::isAbsolutePath(linked) ? linked : QFileInfo(path).absolutePath() + QLatin1Char('/') + linked;
    }
    fail(QObject::tr("Cannot follow the link %1").arg(m_targetPath), ELOOP);
    return false;
}

bool ReplacingFileWrite::createTemporary()
{
    const QFileInfo real(m_realPath);
    m_descriptor = ::createTemporary(real.absolutePath(), real.fileName(), &m_temporaryPath);
    if (m_descriptor >= 0)
        return true;
    const int error = errno;
    if ((error == EACCES || error == EPERM) && m_targetExists) {
        // The folder takes no new file, but the target may be written.
        return openInPlace();
    }
    fail(QObject::tr("Cannot create a file in %1").arg(real.absolutePath()), error);
    return false;
}

// Opens the very file that resolveTarget() examined, and keeps other saves
// of it out until this one ends: a link or another file put in its place
// since then is refused, not written.
bool ReplacingFileWrite::openInPlace()
{
    m_temporaryPath.clear();
    m_descriptor = ::open(QFile::encodeName(m_realPath).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (m_descriptor < 0) {
        fail(QObject::tr("Cannot write %1").arg(m_targetPath), errno);
        return false;
    }
    if (FileIdentity::ofDescriptor(m_descriptor) != m_targetIdentity) {
        errorString = QObject::tr("Cannot save %1: it was replaced while it was being saved").arg(m_targetPath);
        return false;
    }
    const FileLock lock = FileLock::take(m_descriptor, F_WRLCK);
    if (!lock.allowsWork()) {
        errorString = QObject::tr("Cannot save %1: %2").arg(m_targetPath, lock.refusal());
        return false;
    }
    m_inPlace = true;
    return true;
}

bool ReplacingFileWrite::keepOldContents()
{
    if (m_oldContents.take(m_descriptor, m_realPath))
        return reserveOldSize();
    errorString = QObject::tr("Cannot save %1 in place: %2. Use Save As to save it under another name.")
                      .arg(m_targetPath, m_oldContents.errorString);
    saveAsAdvised = true;
    return false;
}

// Decides, before the target changes, where its new contents wait until
// commit. The save rests on this assumption: a stage in memory is only made
// where the memory that this process may still take (memoryRoom(): what the
// machine has available and what every memory limit of its control groups
// leaves) holds it and what the library needs beside it. Past that, the
// kernel takes the memory from somewhere, and may end the editor with the
// user's edits. Next comes a file beside the copy, whose room on its disk is
// reserved first; not where that folder is itself in memory. Last, a library
// that keeps the target's blocks writes over the old contents, where the
// target's disk has room for what they outgrow.
bool ReplacingFileWrite::createStage()
{
    const qint64 length = m_expectedLength >= 0 ? m_expectedLength : m_oldContents.size();
    const qint64 memory = memoryRoom();
    if (length + length / writerHeadroomShare + writerHeadroom <= memory) {
        m_stage = ::memfd_create("in-place-save", MFD_CLOEXEC);
        if (m_stage >= 0)
            return true;
        fail(QObject::tr("Cannot save %1 in place").arg(m_targetPath), errno);
        return false;
    }
    if (stageBesideTheCopy(length))
        return true;
    if (m_writableOverOld && roomInTarget(length)) {
        m_targetTouched = true;
        return true;
    }
    refuseForRoom(length, memory);
    return false;
}

bool ReplacingFileWrite::stageBesideTheCopy(qint64 length)
{
    m_stage = m_oldContents.createUnnamedFile();
    if (m_stage < 0)
        return false;
    struct statfs system;
    const bool inMemory = ::fstatfs(m_stage, &system) != 0 || system.f_type == TMPFS_MAGIC
        || system.f_type == RAMFS_MAGIC;
    const bool reserved = !inMemory
        && (::fallocate(m_stage, FALLOC_FL_KEEP_SIZE, 0, length) == 0
            || (errno == EOPNOTSUPP && spaceFree(m_stage) >= length));
    if (reserved) {
        m_stageWriteback = std::make_unique<BackgroundWriteback>(m_stage);
        return true;
    }
    ::close(m_stage);
    m_stage = -1;
    return false;
}

// The old contents keep their blocks: only what the new ones outgrow needs room.
bool ReplacingFileWrite::roomInTarget(qint64 length) const
{
    return length <= m_oldContents.size() || spaceFree(m_descriptor) >= length - m_oldContents.size();
}

void ReplacingFileWrite::refuseForRoom(qint64 length, qint64 memory)
{
    const QLocale locale;
    errorString = QObject::tr("Cannot save %1 in place: its new contents, about %2, fit neither in the memory "
                              "this program may still take (%3) nor on the disk beside the copy of its old "
                              "contents in %4. Use Save As to save it under another name.")
                      .arg(m_targetPath, locale.formattedDataSize(length), locale.formattedDataSize(memory),
                           QFileInfo(m_oldContents.path()).absolutePath());
    saveAsAdvised = true;
}

// Room for the old contents stays the file's while it is written, so that
// putting them back never needs room the disk may no longer have. They are
// the copy's: one that an unfinished save left may be larger than the file
// that save cut. A file that holds blocks for all of them already is left
// alone: reserving them would give it a new time, and a save that fails
// before the file takes the new contents leaves it as it was.
bool ReplacingFileWrite::reserveOldSize()
{
    const qint64 oldSize = m_oldContents.size();
    struct stat status;
    const bool examined = ::fstat(m_descriptor, &status) == 0;
    if (oldSize == 0 || (examined && qint64(status.st_blocks) * 512 >= oldSize))
        return true;
    if (::fallocate(m_descriptor, FALLOC_FL_KEEP_SIZE, 0, oldSize) == 0) {
        if (examined) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
            ::futimens(m_descriptor, times);
        }
        return true;
    }
    if (errno == EOPNOTSUPP)
        return true;
    // The copy stays taken: the file is as it was, and the destructor removes
    // the copy, or keeps one that an earlier, unfinished save left.
    fail(QObject::tr("Cannot save %1 in place: its space cannot be kept").arg(m_targetPath), errno);
    return false;
}

// Gives the temporary file the target's group (and, for the superuser, its
// owner) now, so that no other group can read it once it has the target's
// mode. Where that is not allowed, the target is written in place instead,
// which keeps them.
bool ReplacingFileWrite::keepGroup()
{
    if (m_inPlace || !m_targetExists)
        return true;
    struct stat created;
    if (::fstat(m_descriptor, &created) != 0) {
        fail(QObject::tr("Cannot examine %1").arg(m_temporaryPath), errno);
        return false;
    }
    const uid_t owner = ::geteuid() == 0 ? m_targetOwner : created.st_uid;
    if (created.st_gid == m_targetGroup && created.st_uid == owner)
        return true;
    if (::fchown(m_descriptor, owner, m_targetGroup) == 0)
        return true;
    ::unlink(QFile::encodeName(m_temporaryPath).constData());
    ::close(m_descriptor);
    return openInPlace();
}

bool ReplacingFileWrite::syncTargetFolder()
{
    const QString folder = QFileInfo(m_realPath).absolutePath();
    if (syncFolder(folder))
        return true;
    fail(QObject::tr("Cannot write the folder %1 to disk").arg(folder), errno);
    return false;
}

bool ReplacingFileWrite::syncWrittenFile()
{
    if (::fsync(m_descriptor) != 0) {
        fail(QObject::tr("Cannot write %1 to disk").arg(m_targetPath), errno);
        return false;
    }
    // After the sync, which waits for the disk anyway: a failure that only
    // the background writeback saw still fails the save.
    if (const int error = m_writeback ? m_writeback->finish() : 0) {
        fail(QObject::tr("Cannot write %1 to disk").arg(m_targetPath), error);
        return false;
    }
    return true;
}

void ReplacingFileWrite::cutAtCommit(qint64 length)
{
    m_length = length;
}

qint64 ReplacingFileWrite::writtenLength() const
{
    struct stat status;
    if (m_length >= 0 || ::fstat(descriptor(), &status) != 0)
        return m_length;
    return status.st_size;
}

bool ReplacingFileWrite::cutToLength()
{
    if (m_length < 0 || ::ftruncate(m_descriptor, m_length) == 0)
        return true;
    fail(QObject::tr("Cannot cut %1 to its new size").arg(m_targetPath), errno);
    return false;
}

// Writes the stage's contents over the old ones, which keep their blocks
// beyond the new end.
bool ReplacingFileWrite::takeStagedContents()
{
    if (const int error = m_stageWriteback ? m_stageWriteback->finish() : 0) {
        fail(QObject::tr("Cannot write the new contents of %1").arg(m_targetPath), error);
        return false;
    }
    m_targetTouched = true;
    for (qint64 offset = 0; offset < m_length; offset += stagePiece) {
        const qint64 piece = std::min(stagePiece, m_length - offset);
        if (!copyRange(m_stage, offset, m_descriptor, offset, piece)) {
            fail(QObject::tr("Cannot write %1").arg(m_targetPath), errno);
            return false;
        }
        m_writeback->start(off_t(offset), off_t(piece));
    }
    return true;
}

bool ReplacingFileWrite::commitInPlace()
{
    m_length = writtenLength();
    if (m_length < 0) {
        fail(QObject::tr("Cannot examine what was written for %1").arg(m_targetPath), errno);
        return false;
    }
    // Recorded before the file takes them, or before the sync of a file
    // that holds them already: a kill once it holds them all leaves a file
    // that the next open can tell whole, and where the file system tells no
    // file from a later one with its inode, only the mark shows that a cut
    // file is the one whose copy is kept.
    if (!m_oldContents.markWritten(descriptor(), m_length)) {
        errorString = QObject::tr("Cannot save %1 in place: %2").arg(m_targetPath, m_oldContents.errorString);
        return false;
    }
    if ((m_stage >= 0 && !takeStagedContents()) || !syncWrittenFile())
        return false;
    // The new contents are durable: the old blocks past their end may go.
    if (!cutToLength())
        return false;
    if (::fsync(m_descriptor) != 0) {
        fail(QObject::tr("Cannot write %1 to disk").arg(m_targetPath), errno);
        return false;
    }
    m_committed = true;
    // The new contents are whole: the copy would only offer to undo the save.
    if (!m_oldContents.remove())
        qWarning("%s", qPrintable(m_oldContents.errorString));
    return true;
}

bool ReplacingFileWrite::commit()
{
    if (m_descriptor < 0) {
        errorString = QObject::tr("Cannot save %1: no file was written").arg(m_targetPath);
        return false;
    }
    if (m_inPlace)
        return commitInPlace();
    if (!cutToLength())
        return false;
    if (::fchmod(m_descriptor, m_targetExists ? m_targetMode : newFileMode) != 0) {
        fail(QObject::tr("Cannot set the permissions of %1").arg(m_temporaryPath), errno);
        return false;
    }
    if (!syncWrittenFile() || !syncTargetFolder())
        return false;
    // rename() replaces the target in one step, so no reader ever sees half a file.
    if (std::rename(QFile::encodeName(m_temporaryPath).constData(), QFile::encodeName(m_realPath).constData()) != 0) {
        fail(QObject::tr("Cannot replace %1").arg(m_targetPath), errno);
        return false;
    }
    m_committed = true;
    return syncTargetFolder();
}
