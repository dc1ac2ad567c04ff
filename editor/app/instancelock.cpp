#include "instancelock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr off_t primaryByte = 0;
constexpr off_t countOffset = 4;

// Locks of the open file description, not of the process: they are never
// shared with a thread or lost by closing another descriptor of the file.
struct flock byteRange(short type, off_t start, off_t length)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

} // namespace

InstanceLock::InstanceLock(const QString &path)
    : path(path)
{
    fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        lastErrno = errno;
}

InstanceLock::~InstanceLock()
{
    if (fd >= 0)
        ::close(fd);
}

InstanceLock::Primary InstanceLock::takePrimary()
{
    if (fd < 0)
        return Primary::failed;
    struct flock range = byteRange(F_WRLCK, primaryByte, 1);
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0)
        return Primary::taken;
    lastErrno = errno;
    return lastErrno == EAGAIN || lastErrno == EACCES ? Primary::heldByAnother : Primary::failed;
}

bool InstanceLock::primaryHeldByAnother() const
{
    struct flock range = byteRange(F_WRLCK, primaryByte, 1);
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Waits: only this user's starts hold it, each for one read and write.
bool InstanceLock::lockCount(short type)
{
    struct flock range = byteRange(type, countOffset, sizeof(quint32));
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLKW, &range);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        lastErrno = errno;
    return result == 0;
}

void InstanceLock::resetSecondaryCount()
{
    if (!lockCount(F_WRLCK))
        return;
    const quint32 zero = 0;
    if (::pwrite(fd, &zero, sizeof zero, countOffset) != ssize_t(sizeof zero))
        lastErrno = errno;
    lockCount(F_UNLCK);
}

quint32 InstanceLock::countSecondary()
{
    quint32 count = 0;
    if (!lockCount(F_WRLCK))
        return 1;
    // A file shorter than the count, as a new one is, counts none yet.
    if (::pread(fd, &count, sizeof count, countOffset) != ssize_t(sizeof count))
        count = 0;
    ++count;
    if (::pwrite(fd, &count, sizeof count, countOffset) != ssize_t(sizeof count))
        lastErrno = errno;
    lockCount(F_UNLCK);
    return count;
}

QString InstanceLock::errorString() const
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(lastErrno)));
}
