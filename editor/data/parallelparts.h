#pragma once

#include <QtGlobal>

#include <algorithm>
#include <thread>
#include <vector>

// Runs `work(begin, end)` over consecutive parts of 0 to `count`, on several
// threads once `count` reaches `threshold`; below it one call does it all on
// the calling thread. The parts must not write to shared places.
template <class Work>
void runInParts(int count, int threshold, const Work &work)
{
    static const int threads = int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    const int parts = count < threshold ? 1 : std::min(threads, count);
    if (parts <= 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> workers;
    const auto partStart = [&](int p) { return int(qint64(count) * p / parts); };
    for (int p = 1; p < parts; ++p)
        workers.emplace_back([&, p] { work(partStart(p), partStart(p + 1)); });
    work(0, partStart(1));
    for (std::thread &worker : workers)
        worker.join();
}
