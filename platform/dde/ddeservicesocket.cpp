/*
 * Maps DDE service names to Unix stream sockets in the user's private service folder. A server
 * takes an exclusive flock on a lock file beside the socket, removes any stale socket, then binds
 * and listens. A client connects to the same path. socketPathFor builds that path for both sides,
 * encoding the name with fileNameFor and checking that it fits a sockaddr_un. The lock descriptor
 * stays open in the DdeListener while the server listens, and closeDdeListener releases it last.
 */
#include "ddeservicesocket.h"

#include "dde.h"
#include "privatefolder.h"

#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Caps the doubling pause between connect tries, which runs 1, 2, 4, 8, 16, 20, 20 ms.
constexpr int RetryPauseMaxMs = 20;

// Service names may hold any byte but '/' and NUL; everything outside a safe
// set is written as %XX so that no name can leave the folder.
QByteArray fileNameFor(const QByteArray &service)
{
    QByteArray name;
    for (const char c : service) {
        // For example "my.srv" becomes "my%2Esrv". '%' is itself encoded, so distinct names always
        // give distinct file names.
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
    // The path needs room for its terminating NUL, so one exactly as long as sun_path is refused.
    if (path.size() >= int(sizeof(address->sun_path)))
        return false;
    qstrcpy(address->sun_path, path.constData());
    return true;
}

unsigned int socketPathFor(const QByteArray &service, bool create, QByteArray *path, sockaddr_un *address)
{
    // Bad names are rejected before the file system is touched.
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
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it is absolute and private; otherwise the temporary
    // folder is used, with the effective uid in the name.
    const bool inRuntime = runtime && runtime[0] == '/' && isPrivateFolder(runtime);
    const QByteArray base = inRuntime ? QByteArray(runtime) : QByteArray::fromStdString(temporaryFolder());
    const QByteArray name = inRuntime ? QByteArray("dde") : "dde-" + QByteArray::number(::geteuid());
    DdeServiceFolder folder;
    folder.usual = base + '/' + name;
    folder.path = QByteArray::fromStdString(privateFolderIn(base.toStdString(), name.toStdString(), create));
    return folder;
}

unsigned int listenForDdeService(const QByteArray &service, DdeListener *listener)
{
    sockaddr_un address;
    QByteArray path;
    if (const unsigned int error = socketPathFor(service, true, &path, &address))
        return error;

    const QByteArray lockPath = path + ".lock";
    // O_NOFOLLOW refuses a symlink planted at the lock path.
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return DMLERR_SYS_ERROR;
    // LOCK_NB makes a second server return DMLERR_BUSY at once instead of waiting for the first to
    // exit.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(lockFd);
        return held ? DMLERR_BUSY : DMLERR_SYS_ERROR;
    }

    // The lock is ours, so a socket file still there is a dead server's.
    ::unlink(path.constData());
    // Non-blocking, so an accept with nothing waiting returns at once.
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
        // On a Unix socket, EAGAIN from a non-blocking connect means the listen queue is full. Any
        // other error, such as no socket file or nobody listening, means no server.
        const bool full = errno == EAGAIN;
        ::close(socketFd);
        if (!full)
            return DMLERR_NO_CONV_ESTABLISHED;
        if (deadline.hasExpired())
            return DMLERR_BUSY;
        // The pause never runs past the deadline's remaining time, and it is always at least 1 ms.
        QThread::msleep(ulong(qMin<qint64>(pauseMs, qMax<qint64>(deadline.remainingTime(), 1))));
        pauseMs = qMin(pauseMs * 2, RetryPauseMaxMs);
    }
}
