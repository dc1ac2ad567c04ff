#pragma once

#include <netinet/in.h>

#include <cstddef>

constexpr int FRAME_REFUSED = -2;
constexpr int FRAME_INCOMPLETE = -3;
constexpr int NO_TIME_LIMIT = -1;
constexpr int MAX_REASON = 256;  // bytes of the text that says why a connection failed

// A frame being gathered from a connection, one receive at a time.
struct FrameReader {
    int fd;
    char *buffer;  // at least MAX_MESSAGE + 1 bytes
    size_t have;
    int total;     // the whole frame's size once its header is complete, else 0
};

// Opens the master's listening socket on port (0: an ephemeral one) and stores the bound port back.
int createServer(struct sockaddr_in *address, int *port);
// Each of these returns the connection, or -1 with the system's or the resolver's account of the failure in reason
// (MAX_REASON bytes).
int connectToServer(const char *host, int port, char *reason);
// Connects to the controller and sends the hello of role "M" (with this host and the master port) or "S".
int initializeWorker(const char *controller, const char *role, int controllerPort, int masterPort, char *reason);
// Sends all length bytes; a closed peer is an error, never a signal. Returns 0 or -1.
int sendAll(int fd, const char *bytes, size_t length);
// Reads exactly one frame into buffer (at least MAX_MESSAGE + 1 bytes) and ends it with a NUL, waiting at most
// seconds for all of it (NO_TIME_LIMIT: without a limit). Returns its length, 0 when the peer closed before sending
// anything, -1 on a receive error, or FRAME_REFUSED (logged) for a frame that is malformed, too long, cut short or
// not complete in time.
int receiveFrame(int fd, char *buffer, int seconds);
void startFrame(struct FrameReader *reader, int fd, char *buffer);
// Makes one receive towards the frame, blocking while the connection has nothing to read. Returns as receiveFrame
// does, or FRAME_INCOMPLETE while more bytes are needed.
int continueFrame(struct FrameReader *reader);
// Stores the IPv4 addresses host resolves to. Returns their count, or -1 with the resolver's reason in reason
// (MAX_REASON bytes).
int resolveAddresses(const char *host, struct in_addr addresses[], int max, char *reason);
