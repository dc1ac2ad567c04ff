#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

// The sockets of services in the user's runtime folder ($XDG_RUNTIME_DIR/dde
// when $XDG_RUNTIME_DIR is private to the user, else $TMPDIR/dde-<uid> with
// /tmp when TMPDIR is unset), a folder only the user may enter. When that name
// is taken by another user, or the folder is a symlink or open to others, the
// sockets go to the first private folder of that name with ".XXXXXX" added
// beside it, made fresh by the first server that needs one.
// A lock file next to each socket marks the live owner, so a socket left by a
// crashed server is taken over and one held by a live server is not.
struct DdeServiceFolder
{
    QByteArray usual;
    QByteArray path; // empty when there is none (yet)
};

// Where this user's services listen; with `create` the folder is made when missing.
DdeServiceFolder ddeServiceFolder(bool create);

struct DdeListener
{
    int listenFd = -1;
    int lockFd = -1;
    QByteArray socketPath;
};

// Each returns a DMLERR_ code: DMLERR_NO_ERROR on success.
unsigned int listenForDdeService(const QByteArray &service, DdeListener *listener);
void closeDdeListener(DdeListener *listener);
// Tries again while the server's queue of new connections is full, until the deadline.
unsigned int connectToDdeService(const QByteArray &service, QDeadlineTimer deadline, int *fd);
