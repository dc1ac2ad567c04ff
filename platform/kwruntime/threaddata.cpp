/*
 * A global list guarded by a mutex owns every record and frees none, while each thread's current
 * record is a thread-local pointer that only that thread sets.
 */
#include "threaddata.h"

#include <memory>
#include <mutex>
#include <vector>

namespace {

std::mutex recordsMutex;
std::vector<std::unique_ptr<KwThreadData>> records;
thread_local KwThreadData *current = nullptr;

} // namespace

KwThreadData *newThreadData()
{
    auto record = std::make_unique<KwThreadData>();
    KwThreadData *pointer = record.get();
    const std::lock_guard<std::mutex> lock(recordsMutex);
    records.push_back(std::move(record));
    return pointer;
}

KwThreadData *currentThreadData()
{
    return current;
}

void setCurrentThreadData(KwThreadData *record)
{
    current = record;
}
