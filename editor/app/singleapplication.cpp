#include "singleapplication.h"

#include "singleapplicationprivate.h"

#include <QLocalSocket>

#include <cstdlib>

SingleApplication::SingleApplication(int &argc, char **argv, bool secondariesAllowed, int options, int timeout)
    : QApplication(argc, argv)
    , d(new SingleApplicationPrivate(this, options))
{
    d->makeServerName();
    d->role = d->decideRole(secondariesAllowed, timeout);
    if (d->role != SingleApplicationPrivate::Role::ended)
        return;
    delete d;
    d = nullptr;
    std::exit(EXIT_SUCCESS);
}

SingleApplication::~SingleApplication()
{
    delete d;
}

bool SingleApplication::isSecondaryInstance() const
{
    return d->role == SingleApplicationPrivate::Role::secondary;
}

bool SingleApplication::sendMessageToPrimary(const QByteArray &message, int timeout)
{
    if (!isSecondaryInstance())
        return false;
    d->connectToPrimaryInstance(timeout, 'R');
    if (d->clientSocket->state() != QLocalSocket::ConnectedState)
        return false;
    d->clientSocket->write(message);
    const bool flushed = d->clientSocket->flush();
    d->clientSocket->waitForBytesWritten(timeout);
    return flushed;
}
