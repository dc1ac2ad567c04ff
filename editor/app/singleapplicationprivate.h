#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QSharedMemory;
class SingleApplication;

// The record that processes of one key share; touched only under the block's lock.
struct InstanceBlock
{
    quint8 primaryFlag;
    quint8 reserved[3];
    quint32 secondaryCount;
};
static_assert(sizeof(InstanceBlock) == 8, "the shared record is 8 bytes");

// The shared block, the local server of the primary and the client socket of
// a secondary behind one SingleApplication.
class SingleApplicationPrivate : public QObject
{
    Q_OBJECT

public:
    SingleApplicationPrivate(SingleApplication *owner, int options);
    ~SingleApplicationPrivate() override;

    enum class Role { primary, secondary, ended, failed };

    void makeServerName();
    Role decideRole(bool secondariesAllowed, int timeout);
    // Expects the block, if any, to be locked by the caller. False when the
    // server cannot listen: this process is then no primary.
    bool becomePrimary(bool resetCount);
    void connectToPrimaryInstance(int wait, char type);

    QSharedMemory *block = nullptr;
    SingleApplication *owner;
    QLocalSocket *clientSocket = nullptr;
    QLocalServer *localServer = nullptr;
    quint32 instanceIndex = 0;
    QString serverName;
    // The local server's socket: serverName in the user's private runtime folder.
    QString socketPath;
    int optionBits;

public slots:
    void slotConnectionEstablished();
    void slotDataAvailable(QLocalSocket *socket, quint32 instanceId);
    void slotClientConnectionClosed(QLocalSocket *socket, quint32 instanceId);

private:
    InstanceBlock *instanceBlock() const;
    void becomeSecondary(int timeout);
    // Without a block this user can trust, the private socket alone tells whether a primary runs.
    Role decideRoleBySocket(bool secondariesAllowed, int timeout);
    void removeStaleBlock() const;
    bool primaryListens() const;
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
};
