/*
 * Runs a two-buffer pipeline. The calling thread reads pieces into alternating buffers, while one
 * placer thread per part places each piece once it has been read. One mutex and condition variable
 * guard three things: the count of pieces read, a stop flag, and each buffer's count of finished
 * parts. Every change is followed by notify_all so both sides recheck.
 */
#include "piecepipeline.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int bufferCount = 2;

struct PipelineState
{
    std::mutex mutex;
    std::condition_variable changed;
    // Pieces read so far; piece k lies in buffer k % bufferCount.
    qint64 readCount = 0;
    bool stopped = false;
    // Parts placed of the piece each buffer holds.
    int placedParts[bufferCount] = {};
};

} // namespace

bool readAndPlacePieces(qint64 pieceCount, size_t bufferBytes, int parts, const PieceRead &read,
                        const PiecePlace &place)
{
    std::unique_ptr<char[]> buffers[bufferCount];
    for (auto &buffer : buffers)
        buffer.reset(new char[bufferBytes]);
    PipelineState state;
    std::vector<std::thread> placers;
    placers.reserve(size_t(parts));
    for (int part = 0; part < parts; ++part) {
        placers.emplace_back([&, part] {
            for (qint64 piece = 0; piece < pieceCount; ++piece) {
                {
                    std::unique_lock<std::mutex> lock(state.mutex);
                    state.changed.wait(lock, [&] { return state.readCount > piece || state.stopped; });
                    // Woken by a stop before this piece was read, so the thread ends. Pieces read
                    // before the failure are still placed.
                    if (state.readCount <= piece)
                        return;
                }
                place(piece, buffers[piece % bufferCount].get(), part);
                {
                    std::lock_guard<std::mutex> lock(state.mutex);
                    ++state.placedParts[piece % bufferCount];
                }
                state.changed.notify_all();
            }
        });
    }
    bool ok = true;
    for (qint64 piece = 0; piece < pieceCount && ok; ++piece) {
        const int slot = int(piece % bufferCount);
        // A buffer is reused only once every part of the piece two back is placed; with three
        // parts, piece 2 waits for placedParts[0] to reach 3. The reset loses no count, since no
        // placer touches this slot for piece 2 before readCount passes 2.
        if (piece >= bufferCount) {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.changed.wait(lock, [&] { return state.placedParts[slot] == parts; });
            state.placedParts[slot] = 0;
        }
        ok = read(piece, buffers[slot].get());
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (ok)
                ++state.readCount;
            else
                state.stopped = true;
        }
        state.changed.notify_all();
    }
    // The threads are joined before the buffers and state they use go out of scope.
    for (std::thread &placer : placers)
        placer.join();
    return ok;
}

int piecePlacingThreads()
{
    // A reported 0 cores gives -1, clamped up to 1; 8 cores give 4.
    return std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4);
}
