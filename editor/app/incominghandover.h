#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QLocalSocket;

// The message of one later start on a connection the primary has accepted,
// from the first byte after the init message until it is taken or dropped.
// The frame must arrive within a wait; what all connections hold together
// stays within a limit kept in `heldBytes`, so no local process can make the
// primary buffer without end, however it writes or stays silent.
class IncomingHandOver : public QObject
{
    Q_OBJECT

public:
    // Lives as the socket's child; `heldBytes` outlives both.
    IncomingHandOver(QLocalSocket *socket, quint32 instanceId, qint64 &heldBytes);
    ~IncomingHandOver() override;

    // Takes what has arrived already, and from then on what arrives.
    void start();
    // Closes the connection without acting on its message: the sender finds
    // it closed unanswered.
    void drop();

signals:
    // Once, after the connection has been closed: its sender has the answer
    // that its message was taken.
    void taken(quint32 instanceId, const QByteArray &message);

private:
    enum class Phase { length, message, done };

    void readFrame();
    void senderClosed();
    bool reserve(qint64 size);
    void release();
    // True when the answer reached a sender that still waits for it.
    bool answerTaken();
    void act();
    void close();

    QLocalSocket *socket;
    quint32 instanceId;
    qint64 &heldBytes;
    qint64 reserved = 0;
    qint64 expected = 0;
    QByteArray message;
    Phase phase = Phase::length;
    QTimer limit;
};
