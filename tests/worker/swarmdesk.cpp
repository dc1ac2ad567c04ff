/*
 * Plays the controlling process for worker tests. It listens on an ephemeral loopback port and
 * collects one hello per process, treating the hello whose role field is "M" as the master's and
 * taking the master's port from it. It then sends each slave the master's address in a controller
 * frame and requires the exact acknowledgement "#6#OK#$#" from the master. Afterwards sendCommand
 * opens a fresh connection to the master per command and awaitReply gathers everything until the
 * master closes it. Every wait is bounded by poll, so a silent worker yields an error text instead
 * of a hung test.
 */
#include "swarmdesk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Bounds each quiet gap while a frame or reply is being read, not the whole exchange.
constexpr int WAIT_MS = Swarmdesk::REPLY_WAIT_MS;
// mpirun starting sanitizer-built ranks on a loaded machine can take far longer than any reply.
constexpr int HELLO_WAIT_MS = 180000;
constexpr auto PIECE_PAUSE = std::chrono::milliseconds(100);

bool readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // Only a result of 1 means data or a hang-up is pending; a timeout (0) and an error (-1) both
    // read as false.
    return poll(&p, 1, timeoutMs) == 1;
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads until the text ends a frame, the peer closes or the wait runs out.
std::string readFrame(int fd)
{
    std::string text;
    char buffer[4096];
    // A frame may arrive over several receives. Reading stops once the gathered text ends with
    // "#$#", when the peer closes, or after WAIT_MS of silence.
    while (!endsWith(text, "#$#") && readable(fd, WAIT_MS)) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// Empty pieces are dropped. For example, "#6#OK#$#" gives {"6", "OK", "$"}, and a master hello
// "#n#M#host#port#$#" puts the role at index 1 and the port at index 3.
std::vector<std::string> fields(const std::string &frame)
{
    std::vector<std::string> out;
    std::string current;
    for (char c : frame) {
        if (c != '#') {
            current += c;
        } else if (!current.empty()) {
            out.push_back(current);
            current.clear();
        }
    }
    return out;
}

bool sendText(int fd, const std::string &text)
{
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A partial send also
    // counts as failure.
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

int connectFrom(const char *sourceAddress, int port)
{
    // Binding the source address lets a test connect from any loopback address it names.
    // TCP_NODELAY keeps each piece from being held back and merged with the next.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0
        || bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0
        || connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string controllerFrame(std::initializer_list<std::string> list)
{
    std::string body;
    for (const auto &field : list)
        body += "#" + field;
    body += "#$#";
    return "#" + std::to_string(body.size()) + body;
}

Swarmdesk::Swarmdesk()
{
    // Port 0 asks for an ephemeral port, which getsockname then reports. On any failure listenPort
    // stays 0, and startJob reports that.
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    listenPort = ntohs(address.sin_port);
}

Swarmdesk::~Swarmdesk()
{
    if (listener >= 0)
        close(listener);
}

std::string Swarmdesk::startJob(int processes)
{
    if (listenPort == 0)
        return "the stand-in could not listen";
    int master = -1;
    std::vector<int> slaves;
    std::string problem;
    // Each hello may take up to HELLO_WAIT_MS to arrive. Every hello without "M" in the role
    // position counts as a slave's.
    for (int i = 0; i < processes && problem.empty(); ++i) {
        if (!readable(listener, HELLO_WAIT_MS)) {
            problem = "only " + std::to_string(i) + " hellos arrived";
            break;
        }
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const std::string hello = readFrame(fd);
        const std::vector<std::string> parts = fields(hello);
        if (parts.size() >= 4 && parts[1] == "M") {
            master = fd;
            masterHello = hello;
            masterPort = std::stoi(parts[3]);
        } else {
            slaves.push_back(fd);
            slaveHellos.push_back(hello);
        }
    }
    if (problem.empty() && master < 0)
        problem = "no master hello";
    std::vector<int> strangerConnections;
    // Strangers connect to the master before any slave learns its address, so the master sees them
    // first. An empty text only connects without sending anything.
    for (const std::string &text : strangers) {
        const int fd = problem.empty() ? connectFrom("127.0.0.1", masterPort) : -1;
        if (fd >= 0 && (text.empty() || sendText(fd, text)))
            strangerConnections.push_back(fd);
        else if (problem.empty())
            problem = "a stranger could not reach the master";
    }
    for (int fd : slaves) {
        // After the first failure the remaining slave connections are closed without being sent
        // the address.
        if (problem.empty() && !sendText(fd, controllerFrame({"127.0.0.1", std::to_string(masterPort)})))
            problem = "cannot send the master address";
        close(fd);
    }
    if (problem.empty()) {
        // The acknowledgement must match byte for byte. Anything else, including the empty text
        // after a timeout, is reported as a problem.
        const std::string ack = readFrame(master);
        if (ack != "#6#OK#$#")
            problem = "start-up acknowledgement was '" + ack + "'";
    }
    if (master >= 0)
        close(master);
    for (int fd : strangerConnections)
        close(fd);
    return problem;
}

// The pause between pieces makes each piece arrive on its own, so a frame can be delivered in
// parts. The connection is returned even when a send fails, so the caller still reads what the
// master answered.
int Swarmdesk::sendCommand(const std::vector<std::string> &pieces, const char *sourceAddress)
{
    const int fd = connectFrom(sourceAddress, masterPort);
    if (fd < 0)
        return -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(PIECE_PAUSE);
        if (!sendText(fd, pieces[i]))
            break;
    }
    return fd;
}

// Reading ends only when the master closes the connection. A silence of waitMs discards whatever
// was gathered and returns "<timeout>". The connection is always closed here.
std::string Swarmdesk::awaitReply(int connection, int waitMs)
{
    if (connection < 0)
        return "<no connection>";
    std::string text;
    char buffer[4096];
    for (;;) {
        if (!readable(connection, waitMs)) {
            text = "<timeout>";
            break;
        }
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(connection);
    return text;
}
