/*
 * Reads a file's identity from a descriptor or a path. Device, inode and birth time come through
 * statx, and the file system's handle through name_to_handle_at. From a descriptor only, the inode
 * generation also comes through an ioctl. Any of the last three may be missing, and it is then
 * left empty or zero. key names entries by device, inode and birth time, while equality also
 * weighs handle and generation where both sides know them.
 */
#include "fileidentity.h"

#include "systemtext.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

FileIdentity identityAt(int folder, const char *path, int flags)
{
    struct statx status;
    if (::statx(folder, path, flags, STATX_INO | STATX_BTIME, &status) != 0)
        return {};
    FileIdentity identity;
    // Example: major 8 and minor 1 give 8 << 32 | 1 = 34359738369.
    identity.device = (quint64(status.stx_dev_major) << 32) | status.stx_dev_minor;
    identity.inode = status.stx_ino;
    // Without a reported birth time, bornNs stays 0.
    if (status.stx_mask & STATX_BTIME)
        identity.bornNs = qint64(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
    return identity;
}

// The handle's type and bytes; empty where the file system gives no handle.
QByteArray handleAt(int folder, const char *path, int flags)
{
    // errno is kept so that a failure here does not change what the caller reads from an earlier
    // call.
    const int saved = errno;
    std::vector<char> storage(sizeof(struct file_handle) + MAX_HANDLE_SZ);
    auto *handle = reinterpret_cast<struct file_handle *>(storage.data());
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    QByteArray bytes;
    if (::name_to_handle_at(folder, path, handle, &mount, flags) == 0) {
        // Kept as "type:bytes", so handles of different types never compare equal.
        bytes = QByteArray::number(handle->handle_type) + ':'
            + QByteArray(reinterpret_cast<const char *>(handle->f_handle), int(handle->handle_bytes));
    }
    errno = saved;
    return bytes;
}

} // namespace

FileIdentity FileIdentity::ofDescriptor(int descriptor)
{
    FileIdentity identity = identityAt(descriptor, "", AT_EMPTY_PATH);
    if (!identity.isValid())
        return identity;
    const int saved = errno;
    identity.handle = handleAt(descriptor, "", AT_EMPTY_PATH);
    int generation = 0;
    identity.hasGeneration = ::ioctl(descriptor, FS_IOC_GETVERSION, &generation) == 0;
    identity.generation = quint32(generation);
    errno = saved;
    return identity;
}

FileIdentity FileIdentity::ofPath(const QString &path)
{
    const QByteArray name = encoded(path);
    FileIdentity identity = identityAt(AT_FDCWD, name.constData(), 0);
    // statx without flags follows links, and name_to_handle_at does so only with
    // AT_SYMLINK_FOLLOW, so both look at the same file.
    if (identity.isValid())
        identity.handle = handleAt(AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
    return identity;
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
    // A handle or generation unknown on either side counts as agreeing.
    const bool sameHandle = handle.isEmpty() || other.handle.isEmpty() || handle == other.handle;
    const bool sameGeneration = !hasGeneration || !other.hasGeneration || generation == other.generation;
    return sharesInodeWith(other) && bornNs == other.bornNs && sameHandle && sameGeneration;
}
