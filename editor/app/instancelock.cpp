#include "instancelock.h"

#include <QFile>

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr off_t primaryByte = 0;
constexpr off_t countOffset = 4;
// A start stopped while it holds the count (SIGSTOP, a debugger) must not hold up every later start.
constexpr int countLockWaitMs = 2000;
constexpr unsigned long countLockPauseMs = 10;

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

// Only this user's starts hold it, each for one read and write, so a short
// wait normally gets it; a holder that stays longer is stopped, and the count
// is only an id, so the caller goes on without it.
bool InstanceLock::lockCount()
{
    struct flock range = byteRange(F_WRLCK, countOffset, sizeof(quint32));
    const QDeadlineTimer deadline(countLockWaitMs);
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        lastErrno = errno;
        if ((lastErrno != EAGAIN && lastErrno != EACCES && lastErrno != EINTR) || deadline.hasExpired())
            return false;
        QThread::msleep(countLockPauseMs);
    }
    return true;
}

void InstanceLock::unlockCount()
{
    struct flock range = byteRange(F_UNLCK, countOffset, sizeof(quint32));
    ::fcntl(fd, F_OFD_SETLK, &range);
}

quint32 InstanceLock::readCount() const
{
    quint32 count = 0;
    // A file shorter than the count, as a new one is, counts none yet.
    if (::pread(fd, &count, sizeof count, countOffset) != ssize_t(sizeof count))
        count = 0;
    return count;
}

void InstanceLock::resetSecondaryCount()
{
    if (!lockCount())
        return;
    const quint32 zero = 0;
    if (::pwrite(fd, &zero, sizeof zero, countOffset) != ssize_t(sizeof zero))
        lastErrno = errno;
    unlockCount();
}

quint32 InstanceLock::countSecondary()
{
    if (!lockCount())
        return readCount() + 1;
    const quint32 count = readCount() + 1;
    if (::pwrite(fd, &count, sizeof count, countOffset) != ssize_t(sizeof count))
        lastErrno = errno;
    unlockCount();
    return count;
}

QString InstanceLock::errorString() const
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(lastErrno)));
}
