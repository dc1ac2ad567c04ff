#include "incominghandover.h"

#include "handoverframe.h"

#include <QLocalSocket>

#include <sys/socket.h>

namespace {

// Generous for a sender on a loaded machine: the sender gives up after a
// shorter wait of its own and closes its end, which ends the wait here too.
constexpr int frameWaitMs = 30000;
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
    connect(&limit, &QTimer::timeout, this, &IncomingHandOver::drop);
}

IncomingHandOver::~IncomingHandOver()
{
    release();
}

void IncomingHandOver::start()
{
    connect(socket, &QLocalSocket::readyRead, this, &IncomingHandOver::readFrame);
    connect(socket, &QLocalSocket::disconnected, this, &IncomingHandOver::senderClosed);
    limit.start(frameWaitMs);
    readFrame();
    if (socket->state() != QLocalSocket::ConnectedState)
        senderClosed();
}

void IncomingHandOver::drop()
{
    if (phase != Phase::done)
        close();
}

void IncomingHandOver::readFrame()
{
    if (phase == Phase::done)
        return;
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
    // A sender writes nothing more once its message is whole.
    if (socket->bytesAvailable() > 0 || !answerTaken()) {
        drop();
        return;
    }
    act();
}

// A sender that closes before its message is whole has given up.
void IncomingHandOver::senderClosed()
{
    if (phase == Phase::done)
        return;
    readFrame();
    drop();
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

// Sent past the socket's buffer: a sender that has stopped reading makes the
// send fail, and then the sender has said that nothing was taken.
bool IncomingHandOver::answerTaken()
{
    return ::send(int(socket->socketDescriptor()), &HandOverFrame::taken, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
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
