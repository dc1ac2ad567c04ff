/*
 * Makes a control group for this test process and works its memory files. The constructor tries
 * cgroup v2 first, enabling the memory controller at the top of the hierarchy, and falls back to
 * the v1 memory hierarchy. m_folder is set when a group was made; otherwise m_unavailable says
 * why. m_v2 picks the file names that usage, peak and limitTo use, and the destructor removes the
 * folder.
 */
#include "memorylimitedgroup.h"

#include "memoryroom.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

MemoryLimitedGroup::MemoryLimitedGroup()
{
    // A v2 group gets the controller only from a parent without processes of
    // its own: the top of the hierarchy.
    const GroupFolders v2 = groupFolders(GroupVersion::V2);
    if (!v2.top.isEmpty()) {
        QFile control(v2.top + QStringLiteral("/cgroup.subtree_control"));
        // A failed open or write goes unchecked here; whether memory.max appears in the new group
        // decides.
        if (control.open(QIODevice::WriteOnly))
            control.write("+memory");
        m_v2 = true;
        if (make(v2.top)) {
            if (QFile::exists(m_folder + QStringLiteral("/memory.max")))
                return;
            ::rmdir(QFile::encodeName(m_folder).constData());
            m_folder.clear();
            m_unavailable = QStringLiteral("the memory controller of %1 cannot be had").arg(v2.top);
        }
    }
    const GroupFolders v1 = groupFolders(GroupVersion::V1Memory);
    m_v2 = false;
    if (!v1.top.isEmpty() && make(v1.own))
        return;
    if (m_unavailable.isEmpty())
        m_unavailable = QStringLiteral("no memory controller is mounted for control groups");
}

MemoryLimitedGroup::~MemoryLimitedGroup()
{
    if (!m_folder.isEmpty())
        ::rmdir(QFile::encodeName(m_folder).constData());
}

bool MemoryLimitedGroup::make(const QString &parent)
{
    // The process id in the name keeps apart the groups of test processes running at once.
    m_folder = parent + QStringLiteral("/vrx-test-%1").arg(::getpid());
    if (::mkdir(QFile::encodeName(m_folder).constData(), 0755) == 0)
        return true;
    m_unavailable = QStringLiteral("cannot make a control group in %1: %2").arg(parent, QString::fromLocal8Bit(std::strerror(errno)));
    m_folder.clear();
    return false;
}

QString MemoryLimitedGroup::unavailable() const
{
    return m_folder.isEmpty() ? m_unavailable : QString();
}

bool MemoryLimitedGroup::write(const QString &name, const QByteArray &value) const
{
    QFile file(m_folder + QLatin1Char('/') + name);
    // flush makes the kernel take the value now, so a refused value gives false instead of being
    // lost at close.
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
}

qint64 MemoryLimitedGroup::read(const QString &name) const
{
    QFile file(m_folder + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
}

bool MemoryLimitedGroup::join() const
{
    // Writing this process's id into cgroup.procs moves the process into the group.
    return write(QStringLiteral("cgroup.procs"), QByteArray::number(::getpid()));
}

qint64 MemoryLimitedGroup::usage() const
{
    return read(m_v2 ? QStringLiteral("memory.current") : QStringLiteral("memory.usage_in_bytes"));
}

qint64 MemoryLimitedGroup::peak() const
{
    return read(m_v2 ? QStringLiteral("memory.peak") : QStringLiteral("memory.max_usage_in_bytes"));
}

bool MemoryLimitedGroup::limitTo(qint64 bytes) const
{
    // Swap would only slow the group down where the test wants its limit felt.
    if (m_v2)
        write(QStringLiteral("memory.swap.max"), "0");
    // Only this write decides the answer; the result of the swap write goes unchecked.
    return write(m_v2 ? QStringLiteral("memory.max") : QStringLiteral("memory.limit_in_bytes"),
                 QByteArray::number(bytes));
}
