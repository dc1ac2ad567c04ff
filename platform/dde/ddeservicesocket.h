#pragma once

#include <QByteArray>

// The sockets of services in the user's runtime folder ($XDG_RUNTIME_DIR/dde,
// else /tmp/dde-<uid>), a folder only the user may enter. A lock file next to
// each socket marks the live owner, so a socket left by a crashed server is
// taken over and one held by a live server is not.
struct DdeListener
{
    int listenFd = -1;
    int lockFd = -1;
    QByteArray socketPath;
};

// Each returns a DMLERR_ code: DMLERR_NO_ERROR on success.
unsigned int listenForDdeService(const QByteArray &service, DdeListener *listener);
void closeDdeListener(DdeListener *listener);
unsigned int connectToDdeService(const QByteArray &service, int *fd);
