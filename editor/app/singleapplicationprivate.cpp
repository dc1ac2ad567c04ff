#include "singleapplicationprivate.h"

#include "handoverframe.h"
#include "incominghandover.h"
#include "instancelock.h"
#include "privateruntimefolder.h"
#include "singleapplication.h"
#include "winuser.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <sys/socket.h>

namespace {

// A later start can be held up between connecting and writing for far longer
// than it needs on a busy machine; the wait runs in the event loop, so a
// connection that stays silent costs the primary nothing but its socket.
constexpr int initMessageWaitMs = 10000;
// Between tries to reach a primary that holds its lock but does not listen yet.
constexpr unsigned long connectPauseMs = 20;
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
    stopTakingMessages();
    dropClientSocket();
    // The socket file goes before the lock, so it is never a successor's.
    if (localServer)
        localServer->close();
    delete localServer;
    delete instanceLock;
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

// Only this user's processes can make or lock a file in its private folder,
// so no one else can claim the primary, hold a start up or take its socket.
SingleApplicationPrivate::Role SingleApplicationPrivate::decideRole(bool secondariesAllowed, int timeout)
{
    const QString folder = privateSocketFolder(serverName);
    if (folder.isEmpty())
        return runOnItsOwn(QStringLiteral("no private folder for its socket"));
    socketPath = folder + QLatin1Char('/') + serverName;
    instanceLock = new InstanceLock(socketPath + QStringLiteral(".lock"));
    switch (instanceLock->takePrimary()) {
    case InstanceLock::Primary::taken:
        return becomePrimary() ? Role::primary : runOnItsOwn(QStringLiteral("its socket cannot listen"));
    case InstanceLock::Primary::failed:
        return runOnItsOwn(QStringLiteral("no lock on %1").arg(instanceLock->errorString()));
    case InstanceLock::Primary::heldByAnother:
        break;
    }
    if (!secondariesAllowed) {
        connectToPrimaryInstance(timeout, 'N');
        return Role::ended;
    }
    becomeSecondary(timeout);
    return Role::secondary;
}

bool SingleApplicationPrivate::becomePrimary()
{
    // Under the lock, a socket file still there is a former primary's.
    QLocalServer::removeServer(socketPath);
    localServer = new QLocalServer;
    localServer->setSocketOptions((optionBits & SingleApplication::optionPerUser) ? QLocalServer::UserAccessOption
                                                                                  : QLocalServer::WorldAccessOption);
    if (!localServer->listen(socketPath)) {
        qWarning("Cannot listen on %s: %s", qPrintable(socketPath), qPrintable(localServer->errorString()));
        delete localServer;
        localServer = nullptr;
        return false;
    }
    connect(localServer, &QLocalServer::newConnection, this, &SingleApplicationPrivate::slotConnectionEstablished);
    connect(owner, &QCoreApplication::aboutToQuit, this, &SingleApplicationPrivate::stopTakingMessages);
    // The quit follows this signal as a posted event: what arrived in between would be lost.
    connect(owner, &QGuiApplication::lastWindowClosed, this, [this] {
        if (QGuiApplication::quitOnLastWindowClosed())
            stopTakingMessages();
    });
    instanceLock->resetSecondaryCount();
    instanceIndex = 0;
    return true;
}

void SingleApplicationPrivate::becomeSecondary(int timeout)
{
    instanceIndex = instanceLock->countSecondary();
    if (optionBits & SingleApplication::optionNotifySecondary)
        connectToPrimaryInstance(timeout, 'S');
}

// A primary that no later start could reach would swallow their files, so
// this one lets go of the lock, and every start gets a window of its own.
SingleApplicationPrivate::Role SingleApplicationPrivate::runOnItsOwn(const QString &reason)
{
    delete instanceLock;
    instanceLock = nullptr;
    qWarning("This process runs on its own, and later starts open windows of their own: %s", qPrintable(reason));
    return Role::standalone;
}

void SingleApplicationPrivate::connectToPrimaryInstance(int wait, char type)
{
    if (!clientSocket)
        clientSocket = new QLocalSocket;
    if (clientSocket->state() == QLocalSocket::ConnectedState)
        return;
    const QDeadlineTimer deadline(wait);
    for (;;) {
        if (clientSocket->state() == QLocalSocket::UnconnectedState || clientSocket->state() == QLocalSocket::ClosingState)
            clientSocket->connectToServer(socketPath, QIODevice::ReadWrite);
        if (clientSocket->state() == QLocalSocket::ConnectingState)
            clientSocket->waitForConnected(int(deadline.remainingTime()));
        if (clientSocket->state() == QLocalSocket::ConnectedState)
            break;
        // A primary that took its lock a moment ago may not listen yet.
        if (deadline.hasExpired() || !instanceLock->primaryHeldByAnother())
            return;
        QThread::msleep(connectPauseMs);
    }
    clientSocket->write(initMessage(type));
    clientSocket->flush();
    clientSocket->waitForBytesWritten(wait);
}

bool SingleApplicationPrivate::sendMessage(const QByteArray &message, const QDeadlineTimer &deadline)
{
    if (message.size() > HandOverFrame::maxMessageBytes)
        return false;
    connectToPrimaryInstance(int(deadline.remainingTime()), 'R');
    if (clientSocket->state() != QLocalSocket::ConnectedState)
        return false;
    clientSocket->write(HandOverFrame::frame(message));
    clientSocket->flush();
    return awaitTaken(deadline);
}

// The primary acts on a message only once its answer has reached this socket,
// and none reaches it once this process has stopped reading: so the last look
// after that sees what the primary did.
bool SingleApplicationPrivate::awaitTaken(const QDeadlineTimer &deadline)
{
    while (clientSocket->bytesAvailable() == 0 && clientSocket->state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired())
        clientSocket->waitForReadyRead(int(deadline.remainingTime()));
    // Without a descriptor the connection is closed, and nothing can arrive on it either.
    const int descriptor = int(clientSocket->socketDescriptor());
    ::shutdown(descriptor, SHUT_RD);
    char answer = 0;
    if (clientSocket->bytesAvailable() > 0)
        clientSocket->getChar(&answer);
    else if (::recv(descriptor, &answer, 1, MSG_DONTWAIT) != 1)
        return false;
    return answer == HandOverFrame::taken;
}

// Not taken means the primary has ended, is quitting or is held up: the
// first two free its lock soon, and then this process takes its place.
SingleApplication::HandOver SingleApplicationPrivate::handOver(const QByteArray &message, const QDeadlineTimer &deadline)
{
    if (message.size() > HandOverFrame::maxMessageBytes)
        return SingleApplication::HandOver::tooLong;
    for (;;) {
        if (sendMessage(message, deadline))
            return SingleApplication::HandOver::taken;
        dropClientSocket();
        switch (instanceLock->takePrimary()) {
        case InstanceLock::Primary::taken:
            role = becomePrimary() ? Role::primary : runOnItsOwn(QStringLiteral("its socket cannot listen"));
            return SingleApplication::HandOver::becamePrimary;
        case InstanceLock::Primary::failed:
            return SingleApplication::HandOver::failed;
        case InstanceLock::Primary::heldByAnother:
            break;
        }
        if (deadline.hasExpired())
            return SingleApplication::HandOver::failed;
        QThread::msleep(connectPauseMs);
    }
}

void SingleApplicationPrivate::dropClientSocket()
{
    if (!clientSocket)
        return;
    clientSocket->abort();
    delete clientSocket;
    clientSocket = nullptr;
}

void SingleApplicationPrivate::stopTakingMessages()
{
    if (!localServer || !takingMessages)
        return;
    takingMessages = false;
    // Also removes the socket file; the lock stays until the process ends.
    localServer->close();
    for (IncomingHandOver *incoming : localServer->findChildren<IncomingHandOver *>())
        incoming->drop();
    for (QLocalSocket *socket : localServer->findChildren<QLocalSocket *>())
        socket->abort();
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
    auto *incoming = new IncomingHandOver(socket, instanceId, heldBytes);
    connect(incoming, &IncomingHandOver::taken, owner, &SingleApplication::receivedMessage);
    if (type == 'N' || (type == 'S' && (optionBits & SingleApplication::optionNotifySecondary)))
        emit owner->instanceStarted();
    incoming->start();
}

// Called from the socket's own signals, so it goes once they have returned.
void SingleApplicationPrivate::refuse(QLocalSocket *socket)
{
    socket->close();
    socket->deleteLater();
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
