// A model executable that only sleeps for $KESTRAND_BENCH_SLEEP_MS milliseconds and succeeds. It appends its
// start and end (CLOCK_MONOTONIC nanoseconds) to "runs.txt" in its working directory, so that the gap between
// two runs in one folder can be read afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

int main()
{
    const long long start = monotonicNs();
    const char *ms = std::getenv("KESTRAND_BENCH_SLEEP_MS");
    if (ms != nullptr) {
        const long pause = std::atol(ms);
        const timespec wanted{pause / 1000, (pause % 1000) * 1000000L};
        nanosleep(&wanted, nullptr);
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%lld %lld\n", start, monotonicNs());
    const int fd = open("runs.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line, static_cast<size_t>(length)) != length)
        return 1;
    close(fd);
    return 0;
}
