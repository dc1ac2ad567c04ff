#include "ddeservicesocket.h"

#include "dde.h"
#include "privatefolder.h"

#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int RetryPauseMaxMs = 20;
constexpr int StandInLockWaitMs = 1000;
// mkdtemp's template: the stand-in folders' names end in six random characters.
constexpr char StandInSuffix[] = "XXXXXX";
constexpr int StandInSuffixLength = int(sizeof StandInSuffix) - 1;

// Whether `folder` is private to the user; with `create` it is made when missing.
bool folderReady(const QByteArray &folder, bool create)
{
    return create ? makePrivateFolder(folder.constData()) == PrivateFolder::Ready : isPrivateFolder(folder.constData());
}

QByteArray temporaryBase()
{
    const char *temporary = std::getenv("TMPDIR");
    return temporary && temporary[0] == '/' ? QByteArray(temporary) : QByteArray("/tmp");
}

// The private stand-in folders beside the usual one, by name: server and
// client both take the first, so they meet without telling each other.
QByteArray firstStandInFolder(const QByteArray &base, const QByteArray &prefix)
{
    QByteArray first;
    DIR *folder = ::opendir(base.constData());
    if (!folder)
        return first;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name.size() != prefix.size() + StandInSuffixLength || !name.startsWith(prefix))
            continue;
        if ((first.isEmpty() || name < first) && isPrivateFolder((base + '/' + name).constData()))
            first = name;
    }
    ::closedir(folder);
    return first.isEmpty() ? first : base + '/' + first;
}

// Servers that need a stand-in at the same moment take turns under a lock on
// the base folder, so that the second finds the first one's folder instead of
// making its own. Should the lock not come in time, it goes on without, and
// a folder it made gives way to one that another made at the same moment.
QByteArray makeStandInFolder(const QByteArray &base, const QByteArray &prefix)
{
    const int baseFd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QDeadlineTimer deadline(StandInLockWaitMs);
    while (baseFd >= 0 && ::flock(baseFd, LOCK_EX | LOCK_NB) != 0 && !deadline.hasExpired())
        QThread::msleep(RetryPauseMaxMs);
    QByteArray folder = firstStandInFolder(base, prefix);
    if (folder.isEmpty()) {
        QByteArray made = base + '/' + prefix + StandInSuffix;
        if (::mkdtemp(made.data())) {
            folder = firstStandInFolder(base, prefix);
            if (folder != made)
                ::rmdir(made.constData());
        }
    }
    if (baseFd >= 0)
        ::close(baseFd);
    return folder;
}

// Service names may hold any byte but '/' and NUL; everything outside a safe
// set is written as %XX so that no name can leave the folder.
QByteArray fileNameFor(const QByteArray &service)
{
    QByteArray name;
    for (const char c : service) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            name.append(c);
        else
            name.append('%').append(QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper());
    }
    return name;
}

bool socketAddress(const QByteArray &path, sockaddr_un *address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.size() >= int(sizeof(address->sun_path)))
        return false;
    qstrcpy(address->sun_path, path.constData());
    return true;
}

unsigned int socketPathFor(const QByteArray &service, bool create, QByteArray *path, sockaddr_un *address)
{
    if (service.isEmpty() || service.size() > int(DDE_MAX_STRING))
        return DMLERR_INVALIDPARAMETER;
    const QByteArray folder = ddeServiceFolder(create).path;
    if (folder.isEmpty())
        return create ? DMLERR_SYS_ERROR : DMLERR_NO_CONV_ESTABLISHED;
    *path = folder + '/' + fileNameFor(service);
    return socketAddress(*path, address) ? DMLERR_NO_ERROR : DMLERR_INVALIDPARAMETER;
}

} // namespace

DdeServiceFolder ddeServiceFolder(bool create)
{
    DdeServiceFolder folder;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        folder.usual = QByteArray(runtime) + "/dde";
        if (folderReady(folder.usual, create))
            folder.path = folder.usual;
        return folder;
    }
    const QByteArray base = temporaryBase();
    const QByteArray name = "dde-" + QByteArray::number(::geteuid());
    folder.usual = base + '/' + name;
    if (folderReady(folder.usual, create)) {
        folder.path = folder.usual;
        return folder;
    }
    // Someone else holds the usual name, or it is open to others: it is never used.
    const QByteArray prefix = name + '.';
    folder.path = firstStandInFolder(base, prefix);
    if (folder.path.isEmpty() && create)
        folder.path = makeStandInFolder(base, prefix);
    return folder;
}

unsigned int listenForDdeService(const QByteArray &service, DdeListener *listener)
{
    sockaddr_un address;
    QByteArray path;
    if (const unsigned int error = socketPathFor(service, true, &path, &address))
        return error;

    const QByteArray lockPath = path + ".lock";
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return DMLERR_SYS_ERROR;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(lockFd);
        return held ? DMLERR_BUSY : DMLERR_SYS_ERROR;
    }

    // The lock is ours, so a socket file still there is a dead server's.
    ::unlink(path.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        if (fd >= 0)
            ::close(fd);
        ::close(lockFd);
        return DMLERR_SYS_ERROR;
    }
    listener->listenFd = fd;
    listener->lockFd = lockFd;
    listener->socketPath = path;
    return DMLERR_NO_ERROR;
}

void closeDdeListener(DdeListener *listener)
{
    if (listener->listenFd >= 0) {
        ::close(listener->listenFd);
        // Removed before the lock goes, so it never removes a successor's socket.
        ::unlink(listener->socketPath.constData());
    }
    if (listener->lockFd >= 0)
        ::close(listener->lockFd);
    *listener = DdeListener();
}

unsigned int connectToDdeService(const QByteArray &service, QDeadlineTimer deadline, int *fd)
{
    sockaddr_un address;
    QByteArray path;
    if (const unsigned int error = socketPathFor(service, false, &path, &address))
        return error;
    // Non-blocking, so that a server whose queue of new connections is full
    // does not hold the caller past its deadline: the connect is tried again.
    int pauseMs = 1;
    for (;;) {
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socketFd < 0)
            return DMLERR_SYS_ERROR;
        int result;
        do {
            result = ::connect(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            *fd = socketFd;
            return DMLERR_NO_ERROR;
        }
        const bool full = errno == EAGAIN;
        ::close(socketFd);
        if (!full)
            return DMLERR_NO_CONV_ESTABLISHED;
        if (deadline.hasExpired())
            return DMLERR_BUSY;
        QThread::msleep(ulong(qMin<qint64>(pauseMs, qMax<qint64>(deadline.remainingTime(), 1))));
        pauseMs = qMin(pauseMs * 2, RetryPauseMaxMs);
    }
}
