/*
 * Holds the process's instance state in a private object. The constructor names the server, then
 * decides the role, and a process left with no role ends there. Sending and hand-over go ahead
 * only in a secondary and fail at once in any other role.
 */
#include "singleapplication.h"

#include "singleapplicationprivate.h"

#include <QDeadlineTimer>

#include <cstdlib>

SingleApplication::SingleApplication(int &argc, char **argv, bool secondariesAllowed, int options, int timeout)
    : QApplication(argc, argv)
    , d(new SingleApplicationPrivate(this, options))
{
    d->makeServerName();
    d->role = d->decideRole(secondariesAllowed, timeout);
    if (d->role != SingleApplicationPrivate::Role::ended)
        return;
    // Deleted before std::exit, which runs no destructors of automatic objects, so the lock and
    // sockets it holds are let go.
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
    return isSecondaryInstance() && d->sendMessage(message, QDeadlineTimer(timeout));
}

SingleApplication::HandOver SingleApplication::handOver(const QByteArray &message, int timeout)
{
    return isSecondaryInstance() ? d->handOver(message, QDeadlineTimer(timeout)) : HandOver::failed;
}
