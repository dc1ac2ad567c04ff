#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// Starts the disk on ranges of a file that were just written, on a thread of
// its own, so that a writer that syncs the file at the end finds little left
// to wait for and is not held up while it writes. Only starts: the writer's
// own sync is what makes the file durable and reports the final outcome.
// The first failure's errno is kept.
class BackgroundWriteback
{
public:
    // `descriptor` stays open, owned by the caller, until finish() returns.
    explicit BackgroundWriteback(int descriptor);
    ~BackgroundWriteback();

    BackgroundWriteback(const BackgroundWriteback &) = delete;
    BackgroundWriteback &operator=(const BackgroundWriteback &) = delete;

    void start(off_t offset, off_t length);
    // The errno of the first failure so far, or 0.
    int error();
    // Waits until every range handed over has been started; returns error().
    int finish();

private:
    void startNow(off_t from, off_t to);
    void run();

    const int m_descriptor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The ranges handed over and not yet started, as one span: starting a
    // page that is not dirty costs nothing.
    off_t m_from = 0;
    off_t m_to = 0;
    bool m_finishing = false;
    int m_error = 0;
    std::thread m_thread;
};
