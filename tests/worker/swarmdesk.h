#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// A frame as the controller writes it: "#" + length of the body + "#field"... + "#$#".
std::string controllerFrame(std::initializer_list<std::string> fields);

// Stands in for the controlling process: listens on 127.0.0.1, collects the hellos of a job, tells the slaves
// where the master is and opens a connection per command. Every wait is bounded.
class Swarmdesk
{
public:
    static constexpr int REPLY_WAIT_MS = 30000;

    Swarmdesk();
    ~Swarmdesk();
    Swarmdesk(const Swarmdesk &) = delete;
    Swarmdesk &operator=(const Swarmdesk &) = delete;

    int port() const { return listenPort; }
    // Collects the hellos of a job of `processes`, answers every slave with the master's address and waits for
    // the start-up acknowledgement. Returns "" or what went wrong.
    std::string startJob(int processes);
    // Texts that connections of strangers send to the master's port at start-up, ahead of the slaves; each
    // connection stays open until the start-up has been acknowledged.
    std::vector<std::string> strangers;
    // Connects to the master from sourceAddress and writes the pieces with a pause between them. Returns the
    // connection, or -1.
    int sendCommand(const std::vector<std::string> &pieces, const char *sourceAddress = "127.0.0.1");
    // Everything the master sent before it closed the connection; "<timeout>" when it did not close within
    // waitMs of quiet.
    std::string awaitReply(int connection, int waitMs = REPLY_WAIT_MS);
    std::string command(const std::string &frame) { return awaitReply(sendCommand({frame})); }

    std::string masterHello;
    std::vector<std::string> slaveHellos;

private:
    int listener = -1;
    int listenPort = 0;
    int masterPort = 0;
};
