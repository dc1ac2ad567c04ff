/*
 * Reads /proc and the cgroup file system to find how many bytes this process can still use.
 * memoryRoom starts from MemAvailable and, for each hierarchy that groupFolders finds mounted,
 * lowers it to what groupRoom computes by walking from the process's own group folder up to the
 * mount point. At each level, room is the limit minus usage less file cache. A missing or
 * non-numeric file reads as unlimited for a limit and 0 for an amount.
 */
#include "memoryroom.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number in the file at `path`; `unlimited` for "max" and for a file
// that is not there, as at the top of a hierarchy.
qint64 limitIn(const QString &path)
{
    bool read = false;
    // toLongLong fails on "max" and on the empty text of a missing file, and both read as no
    // limit.
    const qint64 value = contentsOf(path).trimmed().toLongLong(&read);
    return read ? value : unlimited;
}

// The number in the file at `path`, 0 when there is none.
qint64 amountIn(const QString &path)
{
    return contentsOf(path).trimmed().toLongLong();
}

// The value of `key` in "key value" lines, 0 when it is not there.
qint64 fieldOf(const QByteArray &lines, const QByteArray &key)
{
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == key)
            return words[1].toLongLong();
    }
    return 0;
}

// The figure is in kB: 123 kB gives 125952 bytes. A missing line gives 0, and memoryRoom then
// returns 0.
qint64 machineRoom()
{
    // "MemAvailable:  123 kB"
    return fieldOf(contentsOf(QStringLiteral("/proc/meminfo")), "MemAvailable:") * 1024;
}

// What the group in `folder` and every group above it up to `top` leave.
qint64 groupRoom(const GroupFolders &folders, GroupVersion version)
{
    qint64 room = unlimited;
    QString folder = folders.own;
    for (;;) {
        const QString at = folder + QLatin1Char('/');
        qint64 limit = unlimited;
        qint64 used = 0;
        if (version == GroupVersion::V2) {
            limit = std::min(limitIn(at + QStringLiteral("memory.max")), limitIn(at + QStringLiteral("memory.high")));
            const QByteArray stat = contentsOf(at + QStringLiteral("memory.stat"));
            // File cache counted in usage is taken off: 500 MiB used with 200 MiB of active and
            // inactive file pages counts as 300 MiB.
            used = amountIn(at + QStringLiteral("memory.current")) - fieldOf(stat, "active_file")
                - fieldOf(stat, "inactive_file");
        } else {
            limit = limitIn(at + QStringLiteral("memory.limit_in_bytes"));
            const QByteArray stat = contentsOf(at + QStringLiteral("memory.stat"));
            used = amountIn(at + QStringLiteral("memory.usage_in_bytes")) - fieldOf(stat, "total_active_file")
                - fieldOf(stat, "total_inactive_file");
        }
        if (limit != unlimited)
            room = std::min(room, std::max<qint64>(0, limit - std::max<qint64>(0, used)));
        if (folder.size() <= folders.top.size())
            return room;
        // Drops the last path part but never goes above `top`: top/a/b becomes top/a, then top
        // itself, whose pass ends the walk.
        folder = folder.left(std::max(folder.lastIndexOf(QLatin1Char('/')), folders.top.size()));
    }
}

} // namespace

GroupFolders groupFolders(GroupVersion version)
{
    QString groupPath;
    for (const QByteArray &line : contentsOf(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        // A v2 line reads "0::path", while a v1 line lists its controllers in the second field.
        // The path is everything after the second colon, so a colon inside it survives; the last
        // matching line wins.
        const bool wanted = version == GroupVersion::V2 ? fields[0] == "0" && fields[1].isEmpty()
                                                   : fields[1].split(',').contains("memory");
        if (wanted)
            groupPath = QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2));
    }
    if (groupPath.isEmpty())
        return {};
    // "id parent major:minor root mountpoint options... - type source superoptions"
    for (const QByteArray &line : contentsOf(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const int separator = fields.indexOf("-");
        // Optional fields come before "-", so five fixed fields precede it, and three follow it:
        // type, source and super options, where v1 names its controllers.
        if (separator < 5 || fields.size() < separator + 4)
            continue;
        const QByteArray &type = fields[separator + 1];
        const bool wanted = version == GroupVersion::V2
            ? type == "cgroup2"
            : type == "cgroup" && fields[separator + 3].split(',').contains("memory");
        if (!wanted)
            continue;
        const QString root = QString::fromUtf8(fields[3]);
        const QString top = QString::fromUtf8(fields[4]);
        QString below = groupPath;
        // A mount showing only part of the hierarchy has its root cut from the group path: root /a
        // with group /a/b leaves /b under the mount point.
        if (root != QLatin1String("/") && below.startsWith(root))
            below = below.mid(root.size());
        if (below == QLatin1String("/"))
            below.clear();
        return {top, top + below};
    }
    return {};
}

qint64 memoryRoom()
{
    qint64 room = machineRoom();
    // Each hierarchy found can only lower the figure; where neither is mounted, the machine's
    // figure stands.
    for (const GroupVersion version : {GroupVersion::V2, GroupVersion::V1Memory}) {
        const GroupFolders folders = groupFolders(version);
        if (!folders.top.isEmpty())
            room = std::min(room, groupRoom(folders, version));
    }
    return room;
}
