#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// Rewrites TARGET in place with the bytes of SOURCE, as a slow writer does: it
// truncates TARGET and writes SOURCE in CHUNKS pieces with PAUSE_MS between.
//   slowrewrite SOURCE TARGET CHUNKS PAUSE_MS
int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: slowrewrite SOURCE TARGET CHUNKS PAUSE_MS\n");
        return 2;
    }
    const long chunks = std::atol(argv[3]);
    const auto pause = std::chrono::milliseconds(std::atol(argv[4]));
    if (chunks < 1)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "slowrewrite: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fd = open(argv[2], O_WRONLY | O_TRUNC);
    if (fd < 0) {
        std::fprintf(stderr, "slowrewrite: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    const std::size_t chunk = (bytes.size() + chunks - 1) / chunks;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        std::this_thread::sleep_for(pause);
        const std::size_t length = std::min(chunk, bytes.size() - at);
        if (write(fd, bytes.data() + at, length) != static_cast<ssize_t>(length)) {
            std::fprintf(stderr, "slowrewrite: write: %s\n", std::strerror(errno));
            return 1;
        }
    }
    return close(fd) == 0 ? 0 : 1;
}
