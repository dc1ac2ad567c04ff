#pragma once

#include <QString>

#include <fcntl.h>
#include <sys/types.h>

// Save machinery: locks of a byte range of a file, held by the open file
// description, not by the process: never shared with a thread, nor lost by
// closing another descriptor of the file, and gone however the holder ends.
// Not flock(), which HDF5 takes on the files it writes.

struct FileLock
{
    enum class Outcome {
        taken,
        // Another open of the file holds a shared lock: anyone who may read
        // the file can take one.
        heldByReader,
        // Another open holds an exclusive lock: a save or a put-back at work.
        heldByWriter,
        // The file system keeps no such locks, or none can be had on it:
        // nothing can hold one, so nothing is in the way either.
        unavailable,
        failed,
    };

    Outcome outcome = Outcome::failed;
    int error = 0;

    // Takes `type` (F_RDLCK or F_WRLCK) on `length` bytes of the file open on
    // `descriptor` from `start`, 0 bytes meaning to its end, without waiting.
    static FileLock take(int descriptor, short type, off_t start = 0, off_t length = 0);
    static void release(int descriptor, off_t start, off_t length);
    // Whether another open of the file holds a lock that `type` would meet.
    static bool heldByAnother(int descriptor, short type, off_t start, off_t length);

    bool held() const { return outcome == Outcome::heldByReader || outcome == Outcome::heldByWriter; }
    // Whether the work the lock guards may go on: taken, or not to be had
    // on this file system.
    bool allowsWork() const { return outcome == Outcome::taken || outcome == Outcome::unavailable; }
    // Why the work may not go on, as the end of a sentence about the file:
    // "another save of it is at work"; empty when it may.
    QString refusal() const;
};
