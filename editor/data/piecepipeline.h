#pragma once

#include <QtGlobal>

#include <functional>

// Reads an array piece by piece on the calling thread while other threads
// place the pieces already read: `read` fills a buffer with piece k (in
// order, each into one of two buffers of `bufferBytes`), and `parts` threads
// call `place` with part 0 to parts - 1 of piece k while piece k + 1 is read.
// Only the calling thread reads, so a library bound to it (HDF5 under its
// lock) stays there. Stops at the first failed read; returns whether every
// read succeeded, after the last `place` call has ended.
using PieceRead = std::function<bool(qint64 piece, char *buffer)>;
using PiecePlace = std::function<void(qint64 piece, const char *buffer, int part)>;

bool readAndPlacePieces(qint64 pieceCount, size_t bufferBytes, int parts, const PieceRead &read,
                        const PiecePlace &place);

// The number of threads that place pieces: a few, since each one adds to the
// machine's memory traffic more than to its arithmetic.
int piecePlacingThreads();
