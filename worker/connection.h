#pragma once

#include <netinet/in.h>

#include <cstddef>

constexpr int FRAME_REFUSED = -2;

// Opens the master's listening socket on port (0: an ephemeral one) and stores the bound port back.
int createServer(struct sockaddr_in *address, int *port);
int connectToServer(const char *host, int port);
// Connects to the controller and sends the hello of role "M" (with this host and the master port) or "S".
int initializeWorker(const char *controller, const char *role, int controllerPort, int masterPort);
// Sends all length bytes; a closed peer is an error, never a signal. Returns 0 or -1.
int sendAll(int fd, const char *bytes, size_t length);
// Reads exactly one frame into buffer (at least MAX_MESSAGE + 1 bytes) and ends it with a NUL.
// Returns its length, 0 when the peer closed before sending anything, -1 on a receive error, or
// FRAME_REFUSED (logged) for a frame that is malformed, too long or cut short.
int receiveFrame(int fd, char *buffer);
// Stores the IPv4 addresses host resolves to. Returns their count, or -1.
int resolveAddresses(const char *host, struct in_addr addresses[], int max);
