/*
 * Moves DDE frames over one non-blocking socket. Received bytes collect in `input`, and nextFrame
 * decodes from there. Frames to send are encoded into `output`, and flush gives the socket as much
 * of it as it takes. sendBlocking and waitReadable add bounded waits through poll.
 */
#include "ddechannel.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int ReadChunk = 65536;

bool waitFor(int fd, short events, QDeadlineTimer deadline)
{
    for (;;) {
        pollfd entry = {fd, events, 0};
        // The remaining time is capped to fit poll's int, and a deadline that never expires gives
        // -1, which poll takes as no limit. An interrupted poll is retried with the time left.
        const int result = ::poll(&entry, 1, int(qMin<qint64>(deadline.remainingTime(), 1 << 30)));
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

DdeChannel::DdeChannel(int fd)
    : socketFd(fd)
{
}

DdeChannel::~DdeChannel()
{
    ::close(socketFd);
}

bool DdeChannel::readAvailable()
{
    for (;;) {
        char chunk[ReadChunk];
        const ssize_t count = ::recv(socketFd, chunk, sizeof chunk, 0);
        if (count > 0) {
            input.append(chunk, int(count));
            // The rest waits for the next notification once the frames read so far are taken.
            return true;
        }
        // A zero-byte read means the peer closed the stream; a read that would block only means
        // nothing more has arrived.
        if (count == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

DdeDecodeResult DdeChannel::nextFrame(DdeFrame *frame)
{
    return decodeDdeFrame(input, frame);
}

bool DdeChannel::send(const DdeFrame &frame)
{
    const QByteArray bytes = encodeDdeFrame(frame);
    // An empty encoding means the frame could not be encoded; the bound counts the new frame too.
    if (bytes.isEmpty() || output.size() + bytes.size() > MaxBacklog)
        return false;
    output.append(bytes);
    return flush();
}

bool DdeChannel::flush()
{
    while (!output.isEmpty()) {
        // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE that would
        // end the process.
        const ssize_t count = ::send(socketFd, output.constData(), size_t(output.size()), MSG_NOSIGNAL);
        if (count > 0) {
            output.remove(0, int(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

DdeChannel::Sent DdeChannel::sendBlocking(const DdeFrame &frame, QDeadlineTimer deadline)
{
    if (!send(frame))
        return Sent::Failed;
    while (!output.isEmpty()) {
        if (!waitFor(socketFd, POLLOUT, deadline))
            return Sent::TimedOut;
        if (!flush())
            return Sent::Failed;
    }
    return Sent::All;
}

bool DdeChannel::waitReadable(QDeadlineTimer deadline)
{
    return waitFor(socketFd, POLLIN, deadline);
}
