// A model executable that only sleeps for $KESTRAND_BENCH_SLEEP_MS milliseconds and succeeds.
#include <chrono>
#include <cstdlib>
#include <thread>

int main()
{
    const char *ms = std::getenv("KESTRAND_BENCH_SLEEP_MS");
    if (ms != nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
    return 0;
}
