#include "xvfb.h"

#include "forkedchild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Xvfb compiles its keymap at start, which takes long on a loaded machine.
constexpr int startTimeoutMs = 120000;
constexpr auto stopTimeout = std::chrono::seconds(60);
constexpr auto stopPause = std::chrono::milliseconds(10);
// Above the numbers desktops use; each test process starts at its own place in the range.
constexpr int firstNumber = 100;
constexpr int numberCount = 400;

// Held by the one test server on that number, from before it starts until it has ended.
int lockNumber(int number)
{
    const std::string path = "/tmp/.vrx-test-x" + std::to_string(number) + ".lock";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The path clients fall back to when the abstract socket is missing.
bool acceptsOnSocketFile(int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool reap(pid_t pid, std::chrono::steady_clock::duration timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::waitpid(pid, nullptr, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(stopPause);
    }
    return true;
}

} // namespace

Xvfb::Xvfb()
{
    const int offset = int(::getpid() % numberCount);
    for (int i = 0; i < numberCount && name.empty(); ++i) {
        const int number = firstNumber + (offset + i) % numberCount;
        numberLock = lockNumber(number);
        if (numberLock >= 0 && !start(number))
            stop();
    }
}

Xvfb::~Xvfb()
{
    stop();
}

// False when another X server holds the number, or this one did not come up.
bool Xvfb::start(int number)
{
    const std::string display = ":" + std::to_string(number);
    const std::string reported = forkAndReadReport(
        [&display](int reportFd) {
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
            const std::string fd = std::to_string(reportFd);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        },
        startTimeoutMs, pid);
    if (reported != std::to_string(number) || !acceptsOnSocketFile(number))
        return false;
    name = display;
    return true;
}

void Xvfb::stop()
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        if (!reap(pid, stopTimeout)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid = -1;
    name.clear();
    // Only now may another test's server take the number.
    if (numberLock >= 0)
        ::close(numberLock);
    numberLock = -1;
}
