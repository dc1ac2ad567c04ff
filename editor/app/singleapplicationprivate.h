#pragma once

#include "singleapplication.h"

#include <QObject>
#include <QString>

class InstanceLock;
class QLocalServer;
class QDeadlineTimer;
class QLocalSocket;

// The lock file, the local server of the primary and the client socket of a
// secondary behind one SingleApplication.
class SingleApplicationPrivate : public QObject
{
    Q_OBJECT

public:
    SingleApplicationPrivate(SingleApplication *owner, int options);
    ~SingleApplicationPrivate() override;

    // A standalone process has no one to hand over to and takes no hand-over.
    enum class Role { primary, secondary, standalone, ended };

    void makeServerName();
    Role decideRole(bool secondariesAllowed, int timeout);
    void connectToPrimaryInstance(int wait, char type);
    // One try: true once the primary has answered that it took the whole
    // message; false means it will not act on it.
    bool sendMessage(const QByteArray &message, const QDeadlineTimer &deadline);
    SingleApplication::HandOver handOver(const QByteArray &message, const QDeadlineTimer &deadline);

    // Held by the primary for its whole life; in a secondary, its count.
    InstanceLock *instanceLock = nullptr;
    SingleApplication *owner;
    QLocalSocket *clientSocket = nullptr;
    QLocalServer *localServer = nullptr;
    quint32 instanceIndex = 0;
    QString serverName;
    // The local server's socket: serverName in the user's private runtime folder.
    QString socketPath;
    int optionBits;
    Role role = Role::standalone;
    // Cleared for good once the primary begins to quit.
    bool takingMessages = true;
    // What the primary's unfinished connections hold together.
    qint64 heldBytes = 0;

public slots:
    void slotConnectionEstablished();
    // A quitting primary would lose what it took: it stops listening and
    // drops every connection it has not answered, so each sender finds its
    // connection closed unanswered and takes its place.
    void stopTakingMessages();

private:
    // Expects the primary's lock. False when the server cannot listen.
    bool becomePrimary();
    void becomeSecondary(int timeout);
    Role runOnItsOwn(const QString &reason);
    static QString userName();
    QByteArray initMessage(char type) const;
    // A new connection is accepted or refused on its first arrival of bytes,
    // which must hold the whole init message, or refused when none comes.
    void awaitInitMessage(QLocalSocket *socket);
    void takeInitMessage(QLocalSocket *socket);
    static void refuse(QLocalSocket *socket);
    // Reads the init message that opens every connection from what has
    // arrived; false to refuse it.
    bool readInitMessage(QLocalSocket *socket, char *type, quint32 *instanceId) const;
    // Whether the primary answered that it took the message; once this
    // returns, the primary can no longer take it.
    bool awaitTaken(const QDeadlineTimer &deadline);
    void dropClientSocket();
};
