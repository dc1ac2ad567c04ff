#include "instancelock.h"

#include "filelock.h"
#include "systemtext.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr off_t primaryByte = 0;
constexpr off_t countOffset = 4;
// A start stopped while it holds the count (SIGSTOP, a debugger) must not hold up every later start.
constexpr int countLockWaitMs = 2000;
constexpr unsigned long countLockPauseMs = 10;

} // namespace

InstanceLock::InstanceLock(const QString &path)
    : path(path)
{
    fd = ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    const FileLock lock = FileLock::take(fd, F_WRLCK, primaryByte, 1);
    if (lock.outcome == FileLock::Outcome::taken)
        return Primary::taken;
    lastErrno = lock.error;
    return lock.held() ? Primary::heldByAnother : Primary::failed;
}

bool InstanceLock::primaryHeldByAnother() const
{
    return FileLock::heldByAnother(fd, F_WRLCK, primaryByte, 1);
}

// Only this user's starts hold it, each for one read and write, so a short
// wait normally gets it; a holder that stays longer is stopped, and the count
// is only an id, so the caller goes on without it.
bool InstanceLock::lockCount()
{
    const QDeadlineTimer deadline(countLockWaitMs);
    for (;;) {
        const FileLock lock = FileLock::take(fd, F_WRLCK, countOffset, sizeof(quint32));
        if (lock.outcome == FileLock::Outcome::taken)
            return true;
        lastErrno = lock.error;
        if ((!lock.held() && lastErrno != EINTR) || deadline.hasExpired())
            return false;
        QThread::msleep(countLockPauseMs);
    }
}

void InstanceLock::unlockCount()
{
    FileLock::release(fd, countOffset, sizeof(quint32));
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
    return QStringLiteral("%1: %2").arg(path, systemError(lastErrno));
}
