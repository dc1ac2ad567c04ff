/*
 * Checks readAndPlacePieces. The read callback fills each piece's buffer with a pattern that
 * depends on the piece and the offset, and Placing copies one slice of that buffer per part into a
 * shared target. The tests then require that reads happen in piece order on the calling thread,
 * that every byte ends up where its piece belongs, that nothing is placed from the failed read on,
 * and that no callback runs when there are no pieces.
 */
#include "piecepipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr size_t pieceBytes = 96;

char patternByte(qint64 piece, size_t i)
{
    // Piece 2 at offset 5 gives (62 + 5) % 251 = 67, so a piece placed in the wrong slot or from a
    // stale buffer shows up as wrong bytes.
    return char((piece * 31 + qint64(i)) % 251);
}

// Each part copies its third of the piece to where the piece belongs; some
// parts dawdle so that reading runs ahead of placing as far as it may.
struct Placing
{
    std::vector<char> target;
    std::mutex mutex;
    std::vector<qint64> placedPieces;

    void place(qint64 piece, const char *buffer, int part, int parts)
    {
        // Piece 1 part 2 and piece 3 part 0 sleep, for example, so the parts finish out of step.
        if ((piece + part) % 3 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Integer division splits the 96 bytes among 3 parts as 0 to 32, 32 to 64 and 64 to 96,
        // with no gap or overlap for any part count.
        const size_t begin = pieceBytes * size_t(part) / size_t(parts);
        const size_t end = pieceBytes * size_t(part + 1) / size_t(parts);
        std::copy(buffer + begin, buffer + end, target.begin() + piece * qint64(pieceBytes) + qint64(begin));
        // Parts of one or more pieces can place at the same time, so the record of placed pieces
        // is guarded.
        std::lock_guard<std::mutex> lock(mutex);
        placedPieces.push_back(piece);
    }
};

TEST(PiecePipelineTest, PlacesEveryPieceWithTheBytesReadForIt)
{
    const qint64 pieceCount = 41;
    const int parts = 3;
    Placing placing;
    placing.target.assign(size_t(pieceCount) * pieceBytes, 0);
    std::vector<qint64> readOrder;
    std::atomic<bool> readOnOtherThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    const bool ok = readAndPlacePieces(
        pieceCount, pieceBytes, parts,
        [&](qint64 piece, char *buffer) {
            readOrder.push_back(piece);
            // The read order is kept without a lock, which holds only because reads stay on the
            // caller; this flag records any read that does not.
            readOnOtherThread = readOnOtherThread || std::this_thread::get_id() != caller;
            for (size_t i = 0; i < pieceBytes; ++i)
                buffer[i] = patternByte(piece, i);
            return true;
        },
        [&](qint64 piece, const char *buffer, int part) { placing.place(piece, buffer, part, parts); });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(readOnOtherThread);
    ASSERT_EQ(readOrder.size(), size_t(pieceCount));
    for (qint64 piece = 0; piece < pieceCount; ++piece)
        EXPECT_EQ(readOrder[size_t(piece)], piece);
    // Each piece is placed once per part: 41 pieces times 3 parts gives 123 entries.
    EXPECT_EQ(placing.placedPieces.size(), size_t(pieceCount * parts));
    int wrong = 0;
    for (qint64 piece = 0; piece < pieceCount; ++piece) {
        for (size_t i = 0; i < pieceBytes; ++i)
            wrong += placing.target[size_t(piece) * pieceBytes + i] != patternByte(piece, i);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PiecePipelineTest, StopsAtTheFirstFailedRead)
{
    const qint64 failing = 5;
    const int parts = 2;
    Placing placing;
    placing.target.assign(20 * pieceBytes, 0);
    qint64 lastRead = -1;
    const bool ok = readAndPlacePieces(
        20, pieceBytes, parts,
        [&](qint64 piece, char *buffer) {
            lastRead = piece;
            for (size_t i = 0; i < pieceBytes; ++i)
                buffer[i] = patternByte(piece, i);
            // Piece 5 fills its buffer but reports failure, which must end the run without a read
            // of piece 6.
            return piece != failing;
        },
        [&](qint64 piece, const char *buffer, int part) { placing.place(piece, buffer, part, parts); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(lastRead, failing);
    // Every piece before the failed one is placed whole, none after it.
    EXPECT_EQ(placing.placedPieces.size(), size_t(failing * parts));
    for (qint64 piece : placing.placedPieces)
        EXPECT_LT(piece, failing);
}

TEST(PiecePipelineTest, NoPiecesReadsNothing)
{
    bool called = false;
    EXPECT_TRUE(readAndPlacePieces(
        0, pieceBytes, 2,
        [&](qint64, char *) {
            called = true;
            return true;
        },
        [&](qint64, const char *, int) { called = true; }));
    // With zero pieces the result is still true, and neither callback runs.
    EXPECT_FALSE(called);
}

} // namespace
