#pragma once

#include <QString>
#include <QtGlobal>

// A memory control group of its own, for a child process whose memory a
// test limits: in cgroup v2 where its memory controller can be had for a
// new group (only the superuser may), else below this process's group in
// v1's memory hierarchy. Removed with the object, once its processes ended.
class MemoryLimitedGroup
{
public:
    MemoryLimitedGroup();
    ~MemoryLimitedGroup();
    MemoryLimitedGroup(const MemoryLimitedGroup &) = delete;
    MemoryLimitedGroup &operator=(const MemoryLimitedGroup &) = delete;

    // Why there is no group, where there is none.
    QString unavailable() const;
    // Moves the calling process into the group.
    bool join() const;
    // The memory the group's processes hold now, and the most they held.
    qint64 usage() const;
    qint64 peak() const;
    // Past `bytes`, the kernel takes memory back from the group, or ends
    // one of its processes.
    bool limitTo(qint64 bytes) const;

private:
    bool make(const QString &parent);
    bool write(const QString &name, const QByteArray &value) const;
    qint64 read(const QString &name) const;

    QString m_folder;
    bool m_v2 = false;
    QString m_unavailable;
};
