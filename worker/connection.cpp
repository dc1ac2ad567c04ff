/*
 * Provides the worker's socket helpers: the master's listening socket, IPv4 name resolution,
 * connecting to the controller and sending the hello, and sending whole buffers. Frames are read
 * either incrementally through a FrameReader, with startFrame and then continueFrame until it
 * stops returning FRAME_INCOMPLETE, or in one call by receiveFrame with a deadline for the whole
 * frame. Failures leave a reason in a MAX_REASON buffer and a line in the log through printTime.
 */
#include "connection.h"

#include "frame.h"
#include "protocol.h"
#include "worklog.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int createServer(struct sockaddr_in *address, int *port)
{
    socklen_t length = sizeof(*address);
    int fd;

    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    memset(address, 0, sizeof(*address));
    address->sin_family = AF_INET;
    // Listens on every interface. getsockname then replaces a requested port of 0 with the port
    // the system chose.
    address->sin_addr.s_addr = htonl(INADDR_ANY);
    address->sin_port = htons((uint16_t)*port);
    if (bind(fd, (struct sockaddr *)address, sizeof(*address)) != 0 || listen(fd, LISTEN_BACKLOG) != 0 ||
        getsockname(fd, (struct sockaddr *)address, &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address->sin_port);
    return fd;
}

int resolveAddresses(const char *host, struct in_addr addresses[], int max, char *reason)
{
    struct addrinfo hints;
    struct addrinfo *found;
    struct addrinfo *entry;
    int count = 0;
    int failure;

    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    failure = getaddrinfo(host, NULL, &hints, &found);
    if (failure != 0) {
        // With EAI_SYSTEM the resolver's reason is in errno, so strerror gives it instead of
        // gai_strerror.
        snprintf(reason, MAX_REASON, "%s", failure == EAI_SYSTEM ? strerror(errno) : gai_strerror(failure));
        return -1;
    }
    // Stores at most max addresses, in the order the resolver gives them.
    for (entry = found; entry != NULL && count < max; entry = entry->ai_next)
        addresses[count++] = ((struct sockaddr_in *)entry->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return count;
}

// Logs the step that failed and keeps the system's reason, before anything else can change errno.
static void noteFailure(const char *step, char *reason)
{
    // strerror is read first because printTime may change errno.
    snprintf(reason, MAX_REASON, "%s", strerror(errno));
    printTime(step);
}

// Resolves host and connects a stream socket to its port, logging the step that failed.
static int connectTowards(const char *host, int port, char *reason)
{
    struct sockaddr_in address;
    struct in_addr first;
    int fd;

    // Only the first resolved address is tried. The resolver has already filled in reason.
    if (resolveAddresses(host, &first, 1, reason) != 1) {
        printTime("gethostbyname() failed");
        return -1;
    }
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr = first;
    address.sin_port = htons((uint16_t)port);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        noteFailure("socket() failed", reason);
        return -1;
    }
    if (connect(fd, (struct sockaddr *)&address, sizeof(address)) != 0) {
        noteFailure("connect() failed", reason);
        // Logs the system's reason as well, since connect failures are the ones needing diagnosis.
        printTime(reason);
        close(fd);
        return -1;
    }
    return fd;
}

int connectToServer(const char *host, int port, char *reason)
{
    return connectTowards(host, port, reason);
}

int initializeWorker(const char *controller, const char *role, int controllerPort, int masterPort, char *reason)
{
    char hostname[MAX_HOSTNAME + 1];
    char portText[16];
    char frame[MAX_MESSAGE + 1];
    const char *fields[3];
    int count = 0;
    int length;
    int fd;

    printTime("In initializeWorker");
    fd = connectTowards(controller, controllerPort, reason);
    if (fd < 0)
        return -1;
    if (gethostname(hostname, sizeof(hostname)) != 0) {
        noteFailure("cannot determine hostname", reason);
        close(fd);
        return -1;
    }
    // gethostname need not end a truncated name with a NUL, so one is forced at the last byte.
    hostname[sizeof(hostname) - 1] = '\0';
    printTime(hostname);
    fields[count++] = role;
    // The master's hello carries role, host name and listening port. A slave's carries the role
    // alone, which is how the controller tells them apart by the role field.
    if (strcmp(role, "M") == 0) {
        snprintf(portText, sizeof(portText), "%d", masterPort);
        fields[count++] = hostname;
        fields[count++] = portText;
    }
    // A negative length means the fields did not fit in MAX_MESSAGE bytes, which can only be
    // caused by a long host name.
    length = encodeFrame(frame, sizeof(frame), fields, count);
    if (length < 0) {
        snprintf(reason, MAX_REASON, "the host name does not fit in a frame");
        printTime("send() failed");
        close(fd);
        return -1;
    }
    if (sendAll(fd, frame, (size_t)length) != 0) {
        noteFailure("send() failed", reason);
        close(fd);
        return -1;
    }
    return fd;
}

int sendAll(int fd, const char *bytes, size_t length)
{
    ssize_t sent;

    while (length > 0) {
        // send may take fewer bytes than asked. The loop advances past what was sent and retries
        // after EINTR. A length of 0 returns 0 at once.
        sent = send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        bytes += sent;
        length -= (size_t)sent;
    }
    return 0;
}

// Receives up to wanted bytes. Returns the count, 0 when the peer closed, -1 on an error.
static ssize_t receiveSome(int fd, char *into, size_t wanted)
{
    ssize_t received;

    do {
        received = recv(fd, into, wanted, 0);
    } while (received < 0 && errno == EINTR);
    return received;
}

static int refuse(const char *reason)
{
    char line[128];

    snprintf(line, sizeof(line), "Frame refused: %s", reason);
    printTime(line);
    return FRAME_REFUSED;
}

void startFrame(struct FrameReader *reader, int fd, char *buffer)
{
    reader->fd = fd;
    reader->buffer = buffer;
    reader->have = 0;
    reader->total = 0;
}

int continueFrame(struct FrameReader *reader)
{
    ssize_t received;

    // The header is read a byte at a time so that nothing beyond this frame is taken from the connection.
    if (reader->total == 0) {
        // Until frameSize gives a positive total, have counts header bytes only. A total of 0
        // means the header is still incomplete, and a negative one refuses it.
        received = receiveSome(reader->fd, reader->buffer + reader->have, 1);
        if (received < 0)
            return -1;
        if (received == 0)
            return reader->have == 0 ? 0 : refuse("cut short");
        reader->have++;
        reader->total = frameSize(reader->buffer, reader->have);
        if (reader->total < 0)
            return refuse("malformed or too long header");
    } else {
        // Asks only for the bytes still missing from total, which stops at this frame's end.
        received = receiveSome(reader->fd, reader->buffer + reader->have, (size_t)reader->total - reader->have);
        if (received < 0)
            return -1;
        if (received == 0)
            return refuse("cut short");
        reader->have += (size_t)received;
    }
    if (reader->total == 0 || reader->have < (size_t)reader->total)
        return FRAME_INCOMPLETE;
    if (checkFrame(reader->buffer, reader->have) != 0)
        return refuse("body not closed by #$# or holding a NUL");
    // The NUL lands at index have, which is why the buffer needs one byte beyond MAX_MESSAGE.
    reader->buffer[reader->have] = '\0';
    return (int)reader->have;
}

// Waits until fd has something to read or the deadline has passed. Returns 1, 0 at the deadline, -1 on an error.
static int awaitReadable(int fd, const struct timespec *deadline)
{
    struct pollfd watch = {fd, POLLIN, 0};
    struct timespec now;
    long remainingMs;
    int ready;

    do {
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
            return -1;
        // Example: a deadline of {10 s, 200000000 ns} and a now of {9 s, 700000000 ns} give 1 *
        // 1000 - 500 = 500 ms.
        remainingMs = (deadline->tv_sec - now.tv_sec) * 1000 + (deadline->tv_nsec - now.tv_nsec) / 1000000;
        if (remainingMs <= 0)
            return 0;
        ready = poll(&watch, 1, (int)remainingMs);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 ? -1 : ready;
}

int receiveFrame(int fd, char *buffer, int seconds)
{
    struct FrameReader reader;
    struct timespec deadline;
    int ready;
    int outcome;

    startFrame(&reader, fd, buffer);
    // With NO_TIME_LIMIT no deadline is taken and continueFrame blocks in recv for as long as it
    // needs.
    if (seconds != NO_TIME_LIMIT) {
        if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0)
            return -1;
        // One deadline covers the whole frame, so a peer trickling bytes slowly is still refused
        // in time.
        deadline.tv_sec += seconds;
    }
    do {
        if (seconds != NO_TIME_LIMIT) {
            ready = awaitReadable(fd, &deadline);
            if (ready < 0)
                return -1;
            if (ready == 0)
                return refuse("not complete in time");
        }
        outcome = continueFrame(&reader);
    } while (outcome == FRAME_INCOMPLETE);
    return outcome;
}
