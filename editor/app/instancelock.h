#pragma once

#include <QString>
#include <QtGlobal>

// The lock file beside the primary's socket, in a folder only this user may
// enter. A lock on its first byte marks the primary: the kernel lets it go
// however that process ends, so no primary that is gone can be claimed. Its
// bytes 4 to 7 count the secondaries under a lock of their own.
class InstanceLock
{
public:
    enum class Primary { taken, heldByAnother, failed };

    explicit InstanceLock(const QString &path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Does not wait: the primary's lock is held for as long as it lives.
    Primary takePrimary();
    // The rest only after takePrimary has not failed.
    bool primaryHeldByAnother() const;
    void resetSecondaryCount();
    // The count after this secondary's own increment; when the count stays
    // locked by another start, one more than it holds, left as it is.
    quint32 countSecondary();
    // What went wrong in the last failed step.
    QString errorString() const;

private:
    bool lockCount();
    void unlockCount();
    quint32 readCount() const;

    QString path;
    int fd = -1;
    int lastErrno = 0;
};
