#include "singleapplicationprivate.h"

#include "privateipc.h"
#include "privateruntimefolder.h"
#include "singleapplication.h"
#include "winuser.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTimer>

#include <cstring>

namespace {

// A later start can be held up between connecting and writing for far longer
// than it needs on a busy machine; the wait runs in the event loop, so a
// connection that stays silent costs the primary nothing but its socket.
constexpr int initMessageWaitMs = 10000;
constexpr DWORD userNameRoom = 257;
const char initMessageTypes[] = "NSR";

} // namespace

SingleApplicationPrivate::SingleApplicationPrivate(SingleApplication *owner, int options)
    : owner(owner)
    , optionBits(options)
{
}

SingleApplicationPrivate::~SingleApplicationPrivate()
{
    if (clientSocket) {
        clientSocket->close();
        delete clientSocket;
    }
    if (block && block->isAttached() && block->lock()) {
        if (localServer) {
            localServer->close();
            instanceBlock()->primaryFlag = 0;
        }
        block->unlock();
    }
    delete localServer;
    delete block;
}

void SingleApplicationPrivate::makeServerName()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("SingleApplication", 17);
    hash.addData(QCoreApplication::applicationName().toUtf8());
    hash.addData(QCoreApplication::organizationName().toUtf8());
    hash.addData(QCoreApplication::organizationDomain().toUtf8());
    if (!(optionBits & SingleApplication::optionKeyWithoutVersion))
        hash.addData(QCoreApplication::applicationVersion().toUtf8());
    if (!(optionBits & SingleApplication::optionKeyWithoutPath))
        hash.addData(QCoreApplication::applicationFilePath().toLower().toUtf8());
    if (optionBits & SingleApplication::optionPerUser)
        hash.addData(userName().toUtf8());
    serverName = QString::fromLatin1(hash.result().toBase64().replace('/', '_'));
}

SingleApplicationPrivate::Role SingleApplicationPrivate::decideRole(bool secondariesAllowed, int timeout)
{
    // In a folder only this user may enter, no one else can take the socket's name first.
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return Role::failed;
    socketPath = folder + QLatin1Char('/') + serverName;
    removeStaleBlock();
    block = new QSharedMemory(serverName);
    const bool created = block->create(sizeof(InstanceBlock), QSharedMemory::ReadWrite);
    if (!created && !block->attach(QSharedMemory::ReadWrite)) {
        connectToPrimaryInstance(timeout, 'N');
        return Role::ended;
    }
    // Any user can make a block under a key anyone can compute; another's
    // block would claim a primary that is not this user's.
    if (!created && !isPrivateSharedBlock(block->nativeKey())) {
        qWarning("The shared block %s is not this user's alone; it is not used", qPrintable(block->nativeKey()));
        delete block;
        block = nullptr;
        return decideRoleBySocket(secondariesAllowed, timeout);
    }
    block->lock();
    // Read under the lock even for a block just created: a start at the same
    // moment may have attached to it and become primary in between.
    if (instanceBlock()->primaryFlag == 0) {
        // A primary that met a block it could not trust decided by the socket
        // alone; once that block is gone, a fresh one must not hide it.
        if (primaryListens()) {
            block->unlock();
            delete block;
            block = nullptr;
            return decideRoleBySocket(secondariesAllowed, timeout);
        }
        const bool listening = becomePrimary(created);
        block->unlock();
        return listening ? Role::primary : Role::failed;
    }
    if (secondariesAllowed) {
        becomeSecondary(timeout);
        block->unlock();
        return Role::secondary;
    }
    block->unlock();
    connectToPrimaryInstance(timeout, 'N');
    return Role::ended;
}

SingleApplicationPrivate::Role SingleApplicationPrivate::decideRoleBySocket(bool secondariesAllowed, int timeout)
{
    instanceIndex = 1;
    connectToPrimaryInstance(timeout, secondariesAllowed ? 'R' : 'N');
    if (clientSocket->state() == QLocalSocket::ConnectedState)
        return secondariesAllowed ? Role::secondary : Role::ended;
    delete clientSocket;
    clientSocket = nullptr;
    return becomePrimary(true) ? Role::primary : Role::failed;
}

bool SingleApplicationPrivate::becomePrimary(bool resetCount)
{
    QLocalServer::removeServer(socketPath);
    localServer = new QLocalServer;
    localServer->setSocketOptions((optionBits & SingleApplication::optionPerUser) ? QLocalServer::UserAccessOption
                                                                                  : QLocalServer::WorldAccessOption);
    // A primary that cannot be reached would swallow the files of every later start.
    if (!localServer->listen(socketPath)) {
        qWarning("Cannot listen on %s: %s", qPrintable(socketPath), qPrintable(localServer->errorString()));
        delete localServer;
        localServer = nullptr;
        return false;
    }
    connect(localServer, &QLocalServer::newConnection, this, &SingleApplicationPrivate::slotConnectionEstablished);
    if (block) {
        InstanceBlock *shared = instanceBlock();
        shared->primaryFlag = 1;
        if (resetCount)
            shared->secondaryCount = 0;
    }
    instanceIndex = 0;
    return true;
}

void SingleApplicationPrivate::becomeSecondary(int timeout)
{
    InstanceBlock *shared = instanceBlock();
    ++shared->secondaryCount;
    instanceIndex = shared->secondaryCount;
    if (optionBits & SingleApplication::optionNotifySecondary)
        connectToPrimaryInstance(timeout, 'S');
}

// A primary that crashed leaves its block behind with the primary flag set,
// so every later start would wait on a primary that is gone. Where a block
// outlives its processes, detaching the last attachment removes it; a block
// that a living process holds is left alone.
void SingleApplicationPrivate::removeStaleBlock() const
{
    QSharedMemory probe(serverName);
    if (probe.attach())
        probe.detach();
}

// A listening socket takes a connection at once or queues it; a socket file
// left by a primary that is gone refuses it at once.
bool SingleApplicationPrivate::primaryListens() const
{
    QLocalSocket probe;
    probe.connectToServer(socketPath, QIODevice::ReadWrite);
    return probe.state() != QLocalSocket::UnconnectedState;
}

void SingleApplicationPrivate::connectToPrimaryInstance(int wait, char type)
{
    if (!clientSocket)
        clientSocket = new QLocalSocket;
    if (clientSocket->state() == QLocalSocket::ConnectedState)
        return;
    if (clientSocket->state() == QLocalSocket::UnconnectedState || clientSocket->state() == QLocalSocket::ClosingState)
        clientSocket->connectToServer(socketPath, QIODevice::ReadWrite);
    if (clientSocket->state() == QLocalSocket::ConnectingState)
        clientSocket->waitForConnected(wait);
    if (clientSocket->state() != QLocalSocket::ConnectedState)
        return;
    clientSocket->write(initMessage(type));
    clientSocket->flush();
    clientSocket->waitForBytesWritten(wait);
}

void SingleApplicationPrivate::slotConnectionEstablished()
{
    while (localServer->hasPendingConnections())
        awaitInitMessage(localServer->nextPendingConnection());
}

void SingleApplicationPrivate::awaitInitMessage(QLocalSocket *socket)
{
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    const auto arrived = [this, socket, limit] {
        disconnect(socket, nullptr, limit, nullptr);
        limit->stop();
        limit->deleteLater();
        takeInitMessage(socket);
    };
    connect(socket, &QLocalSocket::readyRead, limit, arrived);
    connect(socket, &QLocalSocket::disconnected, limit, arrived);
    connect(limit, &QTimer::timeout, limit, [socket, limit] {
        disconnect(socket, nullptr, limit, nullptr);
        refuse(socket);
    });
    limit->start(initMessageWaitMs);
}

void SingleApplicationPrivate::takeInitMessage(QLocalSocket *socket)
{
    char type = 0;
    quint32 instanceId = 0;
    if (!readInitMessage(socket, &type, &instanceId)) {
        refuse(socket);
        return;
    }
    connect(socket, &QLocalSocket::aboutToClose, this,
            [this, socket, instanceId] { slotClientConnectionClosed(socket, instanceId); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, instanceId] { slotDataAvailable(socket, instanceId); });
    if (type == 'N' || (type == 'S' && (optionBits & SingleApplication::optionNotifySecondary)))
        emit owner->instanceStarted();
    if (socket->bytesAvailable() > 0)
        slotDataAvailable(socket, instanceId);
}

// Called from the socket's own signals, so it goes once they have returned.
void SingleApplicationPrivate::refuse(QLocalSocket *socket)
{
    socket->close();
    socket->deleteLater();
}

void SingleApplicationPrivate::slotDataAvailable(QLocalSocket *socket, quint32 instanceId)
{
    emit owner->receivedMessage(instanceId, socket->readAll());
}

void SingleApplicationPrivate::slotClientConnectionClosed(QLocalSocket *socket, quint32 instanceId)
{
    if (socket->bytesAvailable() > 0)
        slotDataAvailable(socket, instanceId);
    socket->deleteLater();
}

InstanceBlock *SingleApplicationPrivate::instanceBlock() const
{
    return static_cast<InstanceBlock *>(block->data());
}

QString SingleApplicationPrivate::userName()
{
    WCHAR buffer[userNameRoom];
    DWORD size = userNameRoom;
    if (GetUserNameW(buffer, &size))
        return QString::fromWCharArray(buffer);
    return QStandardPaths::standardLocations(QStandardPaths::HomeLocation).join(QString());
}

QByteArray SingleApplicationPrivate::initMessage(char type) const
{
    QByteArray message = serverName.toLatin1();
    message.append(type);
    message.append(reinterpret_cast<const char *>(&instanceIndex), sizeof instanceIndex);
    message.append(QByteArray::number(qChecksum(message.constData(), uint(message.size())), 256));
    return message;
}

bool SingleApplicationPrivate::readInitMessage(QLocalSocket *socket, char *type, quint32 *instanceId) const
{
    const QByteArray name = socket->read(serverName.size());
    if (name != serverName.toLatin1())
        return false;
    const QByteArray typeByte = socket->read(1);
    if (typeByte.size() != 1 || !std::strchr(initMessageTypes, typeByte[0]) || typeByte[0] == '\0')
        return false;
    const QByteArray index = socket->read(sizeof(quint32));
    if (index.size() != sizeof(quint32))
        return false;
    const QByteArray received = name + typeByte + index;
    const QByteArray checksum = QByteArray::number(qChecksum(received.constData(), uint(received.size())), 256);
    if (socket->read(checksum.size()) != checksum)
        return false;
    *type = typeByte[0];
    std::memcpy(instanceId, index.constData(), sizeof(quint32));
    return true;
}
