/*
 * Takes, queries and releases open file description locks on a byte range, and turns the result
 * into an outcome and a message. Such locks belong to the open file, so two separate opens
 * conflict even within one process. take tries again when the holder it met is gone by the time it
 * asks who holds the lock.
 */
#include "filelock.h"

#include "systemtext.h"

#include <QObject>

#include <cerrno>

namespace {

// A holder may let go between the failed attempt and the question who holds
// the lock; the attempt is then made again.
constexpr int lockAttempts = 3;

struct flock byteRange(short type, off_t start, off_t length)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

bool unavailableOnThisFileSystem(int error)
{
    // These errors mean the file system offers no such lock, and refusal then gives empty text, as
    // for a taken lock.
    return error == EINVAL || error == EOPNOTSUPP || error == ENOLCK;
}

} // namespace

FileLock FileLock::take(int descriptor, short type, off_t start, off_t length)
{
    FileLock lock;
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        struct flock range = byteRange(type, start, length);
        if (::fcntl(descriptor, F_OFD_SETLK, &range) == 0) {
            lock.outcome = Outcome::taken;
            return lock;
        }
        lock.error = errno;
        // Only EAGAIN and EACCES mean another holder; any other error ends the attempts.
        if (lock.error != EAGAIN && lock.error != EACCES) {
            lock.outcome = unavailableOnThisFileSystem(lock.error) ? Outcome::unavailable : Outcome::failed;
            return lock;
        }
        struct flock holder = byteRange(type, start, length);
        if (::fcntl(descriptor, F_OFD_GETLK, &holder) != 0) {
            lock.error = errno;
            lock.outcome = Outcome::failed;
            return lock;
        }
        // F_UNLCK here means the holder let go in between, so the loop tries again.
        if (holder.l_type != F_UNLCK) {
            lock.outcome = holder.l_type == F_RDLCK ? Outcome::heldByReader : Outcome::heldByWriter;
            return lock;
        }
    }
    // Taken and let go again each time: some open keeps locking the file.
    lock.outcome = Outcome::heldByWriter;
    return lock;
}

void FileLock::release(int descriptor, off_t start, off_t length)
{
    struct flock range = byteRange(F_UNLCK, start, length);
    ::fcntl(descriptor, F_OFD_SETLK, &range);
}

bool FileLock::heldByAnother(int descriptor, short type, off_t start, off_t length)
{
    struct flock range = byteRange(type, start, length);
    // Only a lock through another open file conflicts; one held through this same open file is not
    // reported.
    return ::fcntl(descriptor, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

QString FileLock::refusal() const
{
    switch (outcome) {
    case Outcome::taken:
    case Outcome::unavailable:
        return QString();
    case Outcome::heldByReader:
        return QObject::tr("another program that reads it holds a read lock on it");
    case Outcome::heldByWriter:
        return QObject::tr("another save of it is at work");
    case Outcome::failed:
        break;
    }
    // Reached only for the failed outcome.
    return QObject::tr("it cannot be locked against other saves: %1").arg(systemError(error));
}
