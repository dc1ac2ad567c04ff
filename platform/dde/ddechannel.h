#pragma once

#include "ddeframe.h"

#include <QByteArray>
#include <QDeadlineTimer>

// One non-blocking stream socket with its unread and unsent bytes. Reads and
// the output backlog are bounded; the socket is closed with the channel.
class DdeChannel
{
public:
    explicit DdeChannel(int fd);
    ~DdeChannel();
    DdeChannel(const DdeChannel &) = delete;
    DdeChannel &operator=(const DdeChannel &) = delete;

    int fd() const { return socketFd; }

    // Reads what has arrived; false once the peer has gone or failed.
    bool readAvailable();
    DdeDecodeResult nextFrame(DdeFrame *frame);

    // Sends without blocking, keeping what the socket does not take yet; false
    // when the peer has gone or lets the backlog grow past its bound.
    bool send(const DdeFrame &frame);
    bool flush();
    int backlog() const { return output.size(); }

    enum class Sent { All, TimedOut, Failed };
    // Sends everything, waiting for the socket until the deadline.
    Sent sendBlocking(const DdeFrame &frame, QDeadlineTimer deadline);
    // True when there is something to read before the deadline.
    bool waitReadable(QDeadlineTimer deadline);

    static constexpr int MaxBacklog = 1 << 20;

private:
    int socketFd;
    QByteArray input;
    QByteArray output;
};
