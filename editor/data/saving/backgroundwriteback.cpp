/*
 * Merges written ranges into one pending span under m_mutex. start creates the worker thread on
 * first use, and the worker takes the span and calls sync_file_range on it. finish sets
 * m_finishing, wakes the worker and joins it, and any later start is ignored.
 */
#include "backgroundwriteback.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

BackgroundWriteback::BackgroundWriteback(int descriptor)
    : m_descriptor(descriptor)
{
}

BackgroundWriteback::~BackgroundWriteback()
{
    finish();
}

void BackgroundWriteback::start(off_t offset, off_t length)
{
    if (length <= 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finishing)
            return;
        // An empty span (m_from not below m_to) is replaced; otherwise the span grows, e.g. 0–100
        // plus start(500, 10) gives 0–510.
        m_from = m_from < m_to ? std::min(m_from, offset) : offset;
        m_to = std::max(m_to, offset + length);
        if (m_thread.joinable()) {
            m_changed.notify_one();
            return;
        }
    }
    try {
        m_thread = std::thread(&BackgroundWriteback::run, this);
    } catch (const std::system_error &) {
        // Without a thread the caller starts the disk itself.
        std::unique_lock<std::mutex> lock(m_mutex);
        const off_t from = m_from;
        const off_t to = m_to;
        m_from = m_to = 0;
        lock.unlock();
        // The span is taken and cleared under the lock before the slow call, as in run.
        startNow(from, to);
    }
}

int BackgroundWriteback::error()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

int BackgroundWriteback::finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    return error();
}

void BackgroundWriteback::startNow(off_t from, off_t to)
{
    if (from >= to || ::sync_file_range(m_descriptor, from, to - from, SYNC_FILE_RANGE_WRITE) == 0)
        return;
    const int failure = errno;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error == 0)
        m_error = failure;
}

void BackgroundWriteback::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The worker returns only when finishing with an empty span, so a range handed over before
        // finish is still started.
        m_changed.wait(lock, [this] { return m_finishing || m_from < m_to; });
        if (m_from >= m_to)
            return;
        const off_t from = m_from;
        const off_t to = m_to;
        m_from = m_to = 0;
        lock.unlock();
        startNow(from, to);
        lock.lock();
    }
}
