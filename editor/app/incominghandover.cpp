#include "incominghandover.h"

#include "handoverframe.h"

#include <QLocalSocket>

#include <sys/socket.h>

namespace {

// Generous for a sender on a loaded machine: the sender gives up after a
// shorter wait of its own and closes its end, which ends the wait here too.
constexpr int phaseWaitMs = 30000;
// What all unfinished connections may hold at once.
constexpr qint64 maxHeldBytes = 4 * HandOverFrame::maxMessageBytes;

} // namespace

IncomingHandOver::IncomingHandOver(QLocalSocket *socket, quint32 instanceId, qint64 &heldBytes)
    : QObject(socket)
    , socket(socket)
    , instanceId(instanceId)
    , heldBytes(heldBytes)
{
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, &IncomingHandOver::waitExpired);
}

IncomingHandOver::~IncomingHandOver()
{
    release();
}

void IncomingHandOver::start()
{
    connect(socket, &QLocalSocket::readyRead, this, &IncomingHandOver::readArrived);
    connect(socket, &QLocalSocket::disconnected, this, &IncomingHandOver::senderClosed);
    limit.start(phaseWaitMs);
    readArrived();
    if (socket->state() != QLocalSocket::ConnectedState)
        senderClosed();
}

void IncomingHandOver::drop()
{
    if (phase == Phase::done)
        return;
    stopReading();
    close();
}

void IncomingHandOver::readArrived()
{
    if (phase == Phase::length || phase == Phase::message)
        readFrame();
    else if (phase == Phase::confirmed)
        readGoAhead();
}

void IncomingHandOver::readFrame()
{
    if (phase == Phase::length) {
        if (socket->bytesAvailable() < HandOverFrame::lengthBytes)
            return;
        expected = HandOverFrame::messageLength(socket->read(HandOverFrame::lengthBytes));
        if (!reserve(expected)) {
            drop();
            return;
        }
        phase = Phase::message;
    }
    message += socket->read(expected - message.size());
    if (message.size() < expected)
        return;
    // A sender writes nothing more until it has the confirmation.
    if (socket->bytesAvailable() > 0) {
        drop();
        return;
    }
    // Before the write: a write to a sender that has gone closes the connection at once.
    phase = Phase::confirmed;
    limit.start(phaseWaitMs);
    socket->write(&HandOverFrame::confirmation, 1);
    socket->flush();
}

void IncomingHandOver::readGoAhead()
{
    if (socket->bytesAvailable() == 0)
        return;
    if (goAheadArrived())
        act();
    else
        drop();
}

// A sender that closes before its go-ahead has given up and said so.
void IncomingHandOver::senderClosed()
{
    if (phase == Phase::done)
        return;
    if (phase == Phase::confirmed && socket->bytesAvailable() > 0) {
        readGoAhead();
        return;
    }
    drop();
}

void IncomingHandOver::waitExpired()
{
    if (phase == Phase::done)
        return;
    stopReading();
    if (phase == Phase::confirmed && goAheadArrived())
        act();
    else
        close();
}

bool IncomingHandOver::reserve(qint64 size)
{
    if (size > HandOverFrame::maxMessageBytes || heldBytes + size > maxHeldBytes)
        return false;
    heldBytes += size;
    reserved = size;
    return true;
}

void IncomingHandOver::release()
{
    heldBytes -= reserved;
    reserved = 0;
}

void IncomingHandOver::stopReading()
{
    ::shutdown(int(socket->socketDescriptor()), SHUT_RD);
}

bool IncomingHandOver::goAheadArrived()
{
    char byte = 0;
    if (socket->bytesAvailable() > 0)
        socket->getChar(&byte);
    else if (::recv(int(socket->socketDescriptor()), &byte, 1, MSG_DONTWAIT) != 1)
        return false;
    return byte == HandOverFrame::goAhead;
}

// The receiver may open a modal box and run events: the connection is done before.
void IncomingHandOver::act()
{
    const QByteArray whole = message;
    close();
    emit taken(instanceId, whole);
}

void IncomingHandOver::close()
{
    phase = Phase::done;
    limit.stop();
    message.clear();
    release();
    socket->abort();
    socket->deleteLater();
}
