#include "replacingfilewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Another save may take a fresh temporary file for a stale one and remove
// it before it is locked; the next name is then tried.
constexpr int creationAttempts = 3;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A lock of the whole file that lasts as long as the open descriptor. Not
// flock(), which HDF5 takes on the files it writes.
bool lockWholeFile(int descriptor)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    if (!m_committed && !m_inPlace && !m_temporaryPath.isEmpty())
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
    if (!m_committed && m_inPlace && m_oldContents.taken() && !m_oldContents.putBack(m_descriptor)
        && m_failureReport) {
        *m_failureReport += QStringLiteral("\n")
            + QObject::tr("%1 was written in place, and %2").arg(m_targetPath, m_oldContents.errorString);
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QString ReplacingFileWrite::temporaryPrefix(const QString &targetFileName)
{
    return QLatin1Char('.') + targetFileName + QStringLiteral(".saving-");
}

bool ReplacingFileWrite::open()
{
    if (!resolveTarget())
        return false;
    removeStaleTemporaries();
    // Another name of the file would keep the old contents after a rename.
    const bool opened = m_targetLinks > 1 ? openInPlace() : createTemporary() && keepGroup();
    if (!opened || (m_inPlace && !keepOldContents()))
        return false;
    m_writeback = std::make_unique<BackgroundWriteback>(m_descriptor);
    return true;
}

QString ReplacingFileWrite::temporaryPath() const
{
    return m_temporaryPath;
}

int ReplacingFileWrite::descriptor() const
{
    return m_descriptor;
}

bool ReplacingFileWrite::inPlace() const
{
    return m_inPlace;
}

BackgroundWriteback *ReplacingFileWrite::writeback() const
{
    return m_writeback.get();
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

// Removes the temporary files of earlier saves of the target whose save no
// longer runs: a running save holds a lock on its file.
void ReplacingFileWrite::removeStaleTemporaries() const
{
    const QFileInfo real(m_realPath);
    const QString prefix = temporaryPrefix(real.fileName());
    const QDir folder = real.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!name.startsWith(prefix) || name.size() != prefix.size() + temporaryRandomLength)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int descriptor = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        if (lockWholeFile(descriptor))
            ::unlink(path.constData());
        ::close(descriptor);
    }
}

bool ReplacingFileWrite::createTemporary()
{
    const QFileInfo real(m_realPath);
    const QString pattern =
        real.absolutePath() + QLatin1Char('/') + temporaryPrefix(real.fileName()) + QString(temporaryRandomLength, 'X');
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        QByteArray name = QFile::encodeName(pattern);
        const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            if ((error == EACCES || error == EPERM) && m_targetExists)
                break;
            fail(QObject::tr("Cannot create a file in %1").arg(real.absolutePath()), error);
            return false;
        }
        struct stat opened;
        struct stat named;
        const bool ours = lockWholeFile(descriptor) && ::fstat(descriptor, &opened) == 0
            && ::lstat(name.constData(), &named) == 0 && sameFile(opened, named);
        if (ours) {
            m_descriptor = descriptor;
            m_temporaryPath = QFile::decodeName(name);
            return true;
        }
        ::close(descriptor);
    }
    // The folder takes no new file, but the target may be written.
    return openInPlace();
}

bool ReplacingFileWrite::openInPlace()
{
    m_descriptor = ::open(QFile::encodeName(m_realPath).constData(), O_RDWR | O_CLOEXEC);
    if (m_descriptor < 0) {
        fail(QObject::tr("Cannot write %1").arg(m_targetPath), errno);
        m_temporaryPath.clear();
        return false;
    }
    m_inPlace = true;
    m_temporaryPath = m_realPath;
    return true;
}

bool ReplacingFileWrite::keepOldContents()
{
    if (m_oldContents.take(m_descriptor, QFileInfo(m_realPath).fileName()))
        return true;
    errorString = QObject::tr("Cannot save %1 in place: no copy of its old contents can be kept to put back if the "
                              "save fails (%2)")
                      .arg(m_targetPath, m_oldContents.errorString);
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

bool ReplacingFileWrite::syncFolder()
{
    const QString folder = QFileInfo(m_realPath).absolutePath();
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        fail(QObject::tr("Cannot open the folder %1").arg(folder), errno);
        return false;
    }
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    if (!synced)
        fail(QObject::tr("Cannot write the folder %1 to disk").arg(folder), error);
    return synced;
}

bool ReplacingFileWrite::sync()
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

bool ReplacingFileWrite::commit()
{
    if (m_descriptor < 0) {
        errorString = QObject::tr("Cannot save %1: no file was written").arg(m_targetPath);
        return false;
    }
    if (!m_inPlace && ::fchmod(m_descriptor, m_targetExists ? m_targetMode : newFileMode) != 0) {
        fail(QObject::tr("Cannot set the permissions of %1").arg(m_temporaryPath), errno);
        return false;
    }
    if (!sync())
        return false;
    if (m_inPlace) {
        m_committed = true;
        return true;
    }
    if (!syncFolder())
        return false;
    // rename() replaces the target in one step, so no reader ever sees half a file.
    if (std::rename(QFile::encodeName(m_temporaryPath).constData(), QFile::encodeName(m_realPath).constData()) != 0) {
        fail(QObject::tr("Cannot replace %1").arg(m_targetPath), errno);
        return false;
    }
    m_committed = true;
    return syncFolder();
}
