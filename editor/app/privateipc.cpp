#include "privateipc.h"

#include "privatefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

// The project id QSharedMemory hands to ftok for its keys.
constexpr int sharedMemoryProjectId = 'Q';

} // namespace

QString privateRuntimeFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(QLatin1Char('/')) && isPrivateFolder(QFile::encodeName(runtime).constData()))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/vrxeditor-%1").arg(::geteuid());
    const PrivateFolder made = makePrivateFolder(QFile::encodeName(own).constData());
    if (made == PrivateFolder::NotMade) {
        qWarning("Cannot make %s: %s", qPrintable(own), std::strerror(errno));
        return QString();
    }
    // Someone else may have made it first: it is used only when it is ours alone.
    if (made == PrivateFolder::NotPrivate) {
        qWarning("%s is not a folder private to this user", qPrintable(own));
        return QString();
    }
    return own;
}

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
    return info.shm_perm.uid == user && info.shm_perm.cuid == user && (info.shm_perm.mode & 077) == 0;
}
