#include "oldcontentscopy.h"

#include "privateruntimefolder.h"

#include <QFile>
#include <QObject>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The most one sendfile() call is asked to move.
constexpr size_t largestTransfer = 1 << 30;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

} // namespace

OldContentsCopy::~OldContentsCopy()
{
    if (m_copy >= 0)
        ::close(m_copy);
    if (!m_path.isEmpty() && !m_keepFile)
        ::unlink(QFile::encodeName(m_path).constData());
}

bool OldContentsCopy::take(int descriptor, const QString &fileName)
{
    if (takeIntoFolder(descriptor, fileName))
        return true;
    return takeIntoMemory(descriptor);
}

bool OldContentsCopy::taken() const
{
    return m_size >= 0;
}

bool OldContentsCopy::takeIntoFolder(int descriptor, const QString &fileName)
{
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty()) {
        errorString = QObject::tr("there is no folder private to this user");
        return false;
    }
    QByteArray name = QFile::encodeName(folder + QLatin1Char('/') + fileName + QStringLiteral(".before-save-XXXXXX"));
    m_copy = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_copy < 0) {
        const int error = errno;
        errorString = QObject::tr("cannot create a file in %1: %2").arg(folder, systemError(error));
        return false;
    }
    m_path = QFile::decodeName(name);
    // Synced, so that the copy outlasts a crash of the machine during the write.
    const qint64 size = transferRest(m_copy, descriptor, 0);
    if (size < 0 || ::fsync(m_copy) != 0) {
        const int error = errno;
        errorString = QObject::tr("cannot write %1: %2").arg(m_path, systemError(error));
        ::close(m_copy);
        m_copy = -1;
        ::unlink(name.constData());
        m_path.clear();
        return false;
    }
    m_size = size;
    return true;
}

bool OldContentsCopy::takeIntoMemory(int descriptor)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        errorString = systemError(errno);
        return false;
    }
    if (status.st_size > largestInMemory) {
        errorString = QObject::tr("%1, and the file is too large to keep in memory").arg(errorString);
        return false;
    }
    m_memory.resize(int(status.st_size));
    qint64 done = 0;
    while (done < m_memory.size()) {
        const ssize_t got = ::pread(descriptor, m_memory.data() + done, size_t(m_memory.size() - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            errorString = systemError(errno);
            m_memory.clear();
            return false;
        }
        if (got == 0)
            break;
        done += got;
    }
    m_memory.truncate(int(done));
    m_size = done;
    m_inMemory = true;
    errorString.clear();
    return true;
}

bool OldContentsCopy::putBack(int descriptor)
{
    // Written over the new contents before the file is cut to its old size:
    // on a full disk the blocks the new contents hold are the ones to reuse.
    const bool written = m_inMemory ? putBackFromMemory(descriptor) : putBackFromFile(descriptor);
    if (written && ::ftruncate(descriptor, m_size) == 0 && ::fsync(descriptor) == 0)
        return true;
    const QString reason = systemError(errno);
    if (m_inMemory) {
        errorString = QObject::tr("its old contents could not be put back (%1)").arg(reason);
        return false;
    }
    m_keepFile = true;
    errorString = QObject::tr("its old contents could not be put back (%1); they are kept in %2").arg(reason, m_path);
    return false;
}

bool OldContentsCopy::putBackFromFile(int descriptor)
{
    if (::lseek(descriptor, 0, SEEK_SET) != 0)
        return false;
    const qint64 moved = transferRest(descriptor, m_copy, 0);
    if (moved >= 0 && moved != m_size)
        errno = EIO;
    return moved == m_size;
}

bool OldContentsCopy::putBackFromMemory(int descriptor)
{
    qint64 done = 0;
    while (done < m_size) {
        const ssize_t written = ::pwrite(descriptor, m_memory.constData() + done, size_t(m_size - done), done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}
