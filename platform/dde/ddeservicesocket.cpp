#include "ddeservicesocket.h"

#include "dde.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int ListenBacklog = 16;

bool privateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

QByteArray runtimeFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return QByteArray(runtime) + "/dde";
    return "/tmp/dde-" + QByteArray::number(::geteuid());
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

unsigned int socketPathFor(const QByteArray &service, QByteArray *path, sockaddr_un *address)
{
    if (service.isEmpty() || service.size() > int(DDE_MAX_STRING))
        return DMLERR_INVALIDPARAMETER;
    const QByteArray folder = runtimeFolder();
    if (!privateFolder(folder))
        return DMLERR_SYS_ERROR;
    *path = folder + '/' + fileNameFor(service);
    return socketAddress(*path, address) ? DMLERR_NO_ERROR : DMLERR_INVALIDPARAMETER;
}

} // namespace

unsigned int listenForDdeService(const QByteArray &service, DdeListener *listener)
{
    sockaddr_un address;
    QByteArray path;
    if (const unsigned int error = socketPathFor(service, &path, &address))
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
        || ::listen(fd, ListenBacklog) != 0) {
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

unsigned int connectToDdeService(const QByteArray &service, int *fd)
{
    sockaddr_un address;
    QByteArray path;
    if (const unsigned int error = socketPathFor(service, &path, &address))
        return error;
    // Non-blocking, so that a server whose queue of new connections is full
    // answers at once instead of holding the caller.
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return DMLERR_SYS_ERROR;
    int result;
    do {
        result = ::connect(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool full = errno == EAGAIN;
        ::close(socketFd);
        return full ? DMLERR_BUSY : DMLERR_NO_CONV_ESTABLISHED;
    }
    *fd = socketFd;
    return DMLERR_NO_ERROR;
}
