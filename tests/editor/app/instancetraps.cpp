#include "instancetraps.h"

#include "winuser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int projectId = 'Q';

// The key file in `temp` that Qt names for a System V object of `key`.
QByteArray keyFile(const char *prefix, const QString &key, const QString &temp)
{
    QString name = QString::fromLatin1(prefix);
    for (const QChar c : key) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            name += c;
    }
    name += QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QFile::encodeName(temp + QLatin1Char('/') + name);
}

// The lock of a shared block, and the block.
QByteArray semaphoreKeyFile(const QString &key, const QString &temp)
{
    return keyFile("qipc_systemsem_", key, temp);
}

QByteArray blockKeyFile(const QString &key, const QString &temp)
{
    return keyFile("qipc_sharedmemory_", key, temp);
}

key_t systemVKey(const QByteArray &keyFile)
{
    const int fd = ::open(keyFile.constData(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0)
        return -1;
    ::close(fd);
    return ::ftok(keyFile.constData(), projectId);
}

bool makeTakenSemaphore(const QByteArray &keyFile)
{
    const key_t key = systemVKey(keyFile);
    // A new semaphore starts at 0: taken, and no one will give it back.
    return key != -1 && ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0666) != -1;
}

bool makeBlockSayingAPrimaryRuns(const QByteArray &keyFile)
{
    const key_t key = systemVKey(keyFile);
    const int id = key == -1 ? -1 : ::shmget(key, 8, IPC_CREAT | IPC_EXCL | 0666);
    void *memory = id == -1 ? reinterpret_cast<void *>(-1) : ::shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void *>(-1))
        return false;
    static_cast<char *>(memory)[0] = 1;
    return true;
}

void removeSystemVObjects(const QString &key, const QString &temp)
{
    const key_t semaphoreKey = ::ftok(semaphoreKeyFile(key, temp).constData(), projectId);
    const int semaphore = semaphoreKey == -1 ? -1 : ::semget(semaphoreKey, 0, 0);
    if (semaphore != -1)
        ::semctl(semaphore, 0, IPC_RMID);
    const key_t blockKey = ::ftok(blockKeyFile(key, temp).constData(), projectId);
    const int block = blockKey == -1 ? -1 : ::shmget(blockKey, 0, 0);
    if (block != -1)
        ::shmctl(block, IPC_RMID, nullptr);
}

bool listenOn(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= int(sizeof address.sun_path))
        return false;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && ::listen(fd, 4) == 0;
}

bool systemVObjectsAndSocket(const QString &serverName, const QString &sharedTemp, const QString &)
{
    return makeTakenSemaphore(semaphoreKeyFile(serverName, sharedTemp))
        && makeBlockSayingAPrimaryRuns(blockKeyFile(serverName, sharedTemp))
        && listenOn(QFile::encodeName(QDir(sharedTemp).filePath(serverName)));
}

QString noFolder(const QString &)
{
    return QString();
}

QString fallbackFolder(const QString &sharedTemp)
{
    return QDir(sharedTemp).filePath(QStringLiteral("vrxeditor-%1").arg(::geteuid()));
}

QString qtRuntimeFolder(const QString &sharedTemp)
{
    const passwd *user = ::getpwuid(::geteuid());
    return QDir(sharedTemp).filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(user ? user->pw_name : ""));
}

bool folderOpenToAll(const QString &, const QString &, const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    return ::mkdir(name.constData(), 0777) == 0 && ::chmod(name.constData(), 0777) == 0;
}

} // namespace

const TakenName takenNames[3] = {
    {"SharedBlockItsLockAndASocket", noFolder, systemVObjectsAndSocket},
    {"FallbackFolder", fallbackFolder, folderOpenToAll},
    {"QtRuntimeFolder", qtRuntimeFolder, folderOpenToAll},
};

QString singleInstanceKey(const QString &applicationName, const QString &version, const QString &programPath)
{
    WCHAR user[257];
    DWORD size = 257;
    const QString userName = GetUserNameW(user, &size) ? QString::fromWCharArray(user) : QString();
    const QByteArray key = "SingleApplication" + applicationName.toUtf8() + "Morvel Labs" + version.toUtf8() +
                           programPath.toLower().toUtf8() + userName.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toBase64().replace('/', '_'));
}

NameTaker::NameTaker(const TakenName &name, const QString &serverName, const QString &sharedTemp, int waitMs)
    : key(serverName)
    , temp(sharedTemp)
{
    const auto make = name.make;
    const QString folder = name.folder(sharedTemp);
    if (::geteuid() == 0) {
        maker = std::make_unique<OtherUser>([&] { return make(serverName, sharedTemp, folder); }, waitMs);
        done = maker->done;
    } else {
        done = make(serverName, sharedTemp, folder);
    }
}

NameTaker::~NameTaker()
{
    maker.reset();
    removeSystemVObjects(key, temp);
}

HeldInstanceLock::HeldInstanceLock(const QString &lockFile, Range range)
{
    fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = range == Range::primary ? 0 : 4;
    lock.l_len = range == Range::primary ? 1 : 4;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0)
        release();
}

HeldInstanceLock::~HeldInstanceLock()
{
    release();
}

quint32 HeldInstanceLock::count() const
{
    quint32 value = 0;
    if (fd < 0 || ::pread(fd, &value, sizeof value, 4) != ssize_t(sizeof value))
        return 0;
    return value;
}

void HeldInstanceLock::release()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
