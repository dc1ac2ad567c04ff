#include "fileidentity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

FileIdentity identityAt(int folder, const char *path, int flags)
{
    struct statx status;
    if (::statx(folder, path, flags, STATX_INO | STATX_BTIME, &status) != 0)
        return {};
    FileIdentity identity;
    identity.device = (quint64(status.stx_dev_major) << 32) | status.stx_dev_minor;
    identity.inode = status.stx_ino;
    if (status.stx_mask & STATX_BTIME)
        identity.bornNs = qint64(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
    return identity;
}

} // namespace

FileIdentity FileIdentity::ofDescriptor(int descriptor)
{
    return identityAt(descriptor, "", AT_EMPTY_PATH);
}

FileIdentity FileIdentity::ofPath(const QString &path)
{
    return identityAt(AT_FDCWD, QFile::encodeName(path).constData(), 0);
}

QString FileIdentity::key() const
{
    return QStringLiteral("%1-%2-%3").arg(device).arg(inode).arg(bornNs);
}

bool FileIdentity::sharesInodeWith(const FileIdentity &other) const
{
    return device == other.device && inode == other.inode;
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
    return sharesInodeWith(other) && bornNs == other.bornNs;
}
