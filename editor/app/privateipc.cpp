/*
 * Checks the existing System V block behind a QSharedMemory key, found with the same ftok project
 * id, for its owner, creator and permission bits; any failed lookup counts as not private.
 */
#include "privateipc.h"

#include <QFile>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

// The project id QSharedMemory hands to ftok for its keys.
constexpr int sharedMemoryProjectId = 'Q';

} // namespace

bool isPrivateSharedBlock(const QString &nativeKey)
{
    const key_t key = ::ftok(QFile::encodeName(nativeKey).constData(), sharedMemoryProjectId);
    if (key == -1)
        return false;
    const int id = ::shmget(key, 0, 0);
    if (id == -1)
        return false;
    struct shmid_ds info;
    if (::shmctl(id, IPC_STAT, &info) != 0)
        return false;
    const uid_t user = ::geteuid();
    // Mask 077 covers every group and other permission bit.
    return info.shm_perm.uid == user && info.shm_perm.cuid == user && (info.shm_perm.mode & 077) == 0;
}
