/*
 * Reads a chunked, deflated HDF5 array straight into a caller's row-major buffer without HDF5's
 * own filter pipeline. The read step copies raw chunk bytes through HDF5 into piece buffers, and
 * the place step, run by several parts, inflates each chunk and scatters its elements into place.
 * The array qualifies only when deflate is its one filter, its element type is this machine's
 * native type for the class, its HDF5 extents are the MAT extents reversed and a chunk fits
 * largestChunkBytes. A missing chunk, an oversized one or one that inflates to the wrong size
 * makes the whole read fail.
 */
#include "matdeflatedchunks.h"

#include "hdf5lock.h"
#include "matelementtypes.h"
#include "piecepipeline.h"

#include <hdf5.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Chunks read in one go by the thread holding HDF5, inflated by the others.
const size_t pieceBytes = size_t(4) << 20;
// Larger chunks are left to HDF5: each placing thread holds one inflated chunk.
const size_t largestChunkBytes = size_t(4) << 20;

// Closes an HDF5 identifier when it goes out of scope.
class Hdf5Id
{
public:
    Hdf5Id(hid_t id, herr_t (*close)(hid_t))
        : m_id(id)
        , m_close(close)
    {
    }
    ~Hdf5Id()
    {
        // HDF5 returns negative identifiers on failure; those are never closed, so a failed open
        // can be wrapped and then tested with valid().
        if (m_id >= 0)
            m_close(m_id);
    }
    // Not copyable, so each identifier is closed exactly once.
    Hdf5Id(const Hdf5Id &) = delete;
    Hdf5Id &operator=(const Hdf5Id &) = delete;

    hid_t get() const { return m_id; }
    bool valid() const { return m_id >= 0; }

private:
    hid_t m_id;
    herr_t (*m_close)(hid_t);
};

// The native HDF5 type for the class's elements; -1 for any class outside these seven, which makes
// hasPlainDeflatedChunks refuse the array.
hid_t nativeType(matio_classes kind)
{
    switch (kind) {
    case MAT_C_DOUBLE:
        return H5T_NATIVE_DOUBLE;
    case MAT_C_SINGLE:
        return H5T_NATIVE_FLOAT;
    case MAT_C_INT8:
        return H5T_NATIVE_SCHAR;
    case MAT_C_UINT8:
        return H5T_NATIVE_UCHAR;
    case MAT_C_INT16:
        return H5T_NATIVE_SHORT;
    case MAT_C_UINT16:
        return H5T_NATIVE_USHORT;
    case MAT_C_INT32:
        return H5T_NATIVE_INT;
    default:
        return -1;
    }
}

// Whether deflate is the dataset's only filter and its chunks hold the
// class's elements as this machine stores them.
bool hasPlainDeflatedChunks(hid_t dataset, matio_classes kind)
{
    // A layout other than chunked, or any filter count but one, leaves the array to HDF5.
    const Hdf5Id create(H5Dget_create_plist(dataset), H5Pclose);
    const Hdf5Id type(H5Dget_type(dataset), H5Tclose);
    if (!create.valid() || !type.valid() || H5Pget_layout(create.get()) != H5D_CHUNKED
        || H5Pget_nfilters(create.get()) != 1)
        return false;
    unsigned flags = 0;
    size_t valueCount = 0;
    unsigned filterConfig = 0;
    // Only filter 0 is asked for, and no client data is copied out (zero values, null buffers):
    // just its identifier matters.
    const H5Z_filter_t filter =
        H5Pget_filter2(create.get(), 0, &flags, &valueCount, nullptr, 0, nullptr, &filterConfig);
    const hid_t native = nativeType(kind);
    // H5Tequal is positive only for an equal type, byte order included, so chunks in the other
    // byte order are refused; its negative error result refuses too.
    return filter == H5Z_FILTER_DEFLATE && native >= 0 && H5Tequal(type.get(), native) > 0;
}

// The array's chunks in HDF5's order of axes, which is the reverse of the
// MAT extents: the fastest axis in the chunk is the first MAT axis.
struct ChunkGrid
{
    int rank = 0;
    std::vector<hsize_t> extents;
    std::vector<hsize_t> chunk;
    std::vector<hsize_t> chunksAlong;
    qint64 chunkCount = 1;
    size_t chunkElements = 1;

    // The element offset of chunk `index`, counted in HDF5's row-major order.
    void offset(qint64 index, hsize_t *at) const
    {
        // Decomposes the index with the last axis fastest. Example: chunksAlong {2, 3}, chunk {4,
        // 5}, index 4: d=1 gives 4%3=1, offset 5, index 1; d=0 gives 1%2=1, offset 4; the chunk
        // starts at {4, 5}.
        for (int d = rank - 1; d >= 0; --d) {
            at[d] = hsize_t(index % qint64(chunksAlong[size_t(d)])) * chunk[size_t(d)];
            index /= qint64(chunksAlong[size_t(d)]);
        }
    }
};

bool chunkGrid(hid_t dataset, const QVector<int> &extents, ChunkGrid &grid)
{
    const Hdf5Id create(H5Dget_create_plist(dataset), H5Pclose);
    const Hdf5Id space(H5Dget_space(dataset), H5Sclose);
    if (!create.valid() || !space.valid())
        return false;
    // Rank 0 is refused, as is any rank other than the count of MAT extents.
    grid.rank = extents.size();
    if (H5Sget_simple_extent_ndims(space.get()) != grid.rank || grid.rank < 1)
        return false;
    grid.extents.resize(size_t(grid.rank));
    grid.chunk.resize(size_t(grid.rank));
    grid.chunksAlong.resize(size_t(grid.rank));
    if (H5Sget_simple_extent_dims(space.get(), grid.extents.data(), nullptr) != grid.rank
        || H5Pget_chunk(create.get(), grid.rank, grid.chunk.data()) != grid.rank)
        return false;
    for (int d = 0; d < grid.rank; ++d) {
        const size_t k = size_t(d);
        // HDF5 axis d must match MAT axis rank-1-d; a zero chunk extent would divide by zero
        // below.
        if (grid.extents[k] != hsize_t(extents[grid.rank - 1 - d]) || grid.chunk[k] == 0)
            return false;
        // Ceiling division counts partial edge chunks: extent 10 with chunk 4 gives 3 chunks.
        grid.chunksAlong[k] = (grid.extents[k] + grid.chunk[k] - 1) / grid.chunk[k];
        grid.chunkCount *= qint64(grid.chunksAlong[k]);
        grid.chunkElements *= size_t(grid.chunk[k]);
    }
    return true;
}

// Where a chunk's elements go: runs along HDF5's first axis (the last MAT
// axis) are contiguous among the row-major values and strided in the chunk.
// Axes of extent 1 are left out.
struct Placement
{
    std::vector<int> axes;
    std::vector<qint64> chunkStrides;
    std::vector<qint64> valueStrides;
};

Placement placement(const ChunkGrid &grid)
{
    Placement placement;
    std::vector<qint64> chunkStrides(size_t(grid.rank));
    qint64 stride = 1;
    // Strides inside one chunk in HDF5 row-major order, the last HDF5 axis with stride 1: chunk
    // {2, 3} gives {3, 1}.
    for (int d = grid.rank - 1; d >= 0; --d) {
        chunkStrides[size_t(d)] = stride;
        stride *= qint64(grid.chunk[size_t(d)]);
    }
    stride = 1;
    // Value strides grow from the first HDF5 axis, so that axis is contiguous in the values:
    // extents {3, 4} give {1, 3}. An axis of extent 1 gets no entry, since its offset is always 0.
    for (int d = 0; d < grid.rank; ++d) {
        if (grid.extents[size_t(d)] > 1) {
            placement.axes.push_back(d);
            placement.chunkStrides.push_back(chunkStrides[size_t(d)]);
            placement.valueStrides.push_back(stride);
        }
        stride *= qint64(grid.extents[size_t(d)]);
    }
    return placement;
}

template <class From, class To>
void placeChunk(const From *chunk, To *values, const ChunkGrid &grid, const Placement &placement,
                const hsize_t *offset)
{
    // Along each kept axis only min(chunk, extent - offset) elements are copied, so edge chunks
    // drop their padding while the source strides keep the full chunk extents.
    const size_t rank = placement.axes.size();
    std::vector<qint64> valid(rank);
    std::vector<qint64> position(rank, 0);
    qint64 target = 0;
    for (size_t k = 0; k < rank; ++k) {
        const size_t d = size_t(placement.axes[k]);
        valid[k] = qint64(std::min(grid.chunk[d], grid.extents[d] - offset[d]));
        // Example: extents {3, 4}, chunk {2, 2}, offset {2, 0}: valid {1, 2}, and target starts at
        // 2*1 + 0*3 = 2.
        target += qint64(offset[d]) * placement.valueStrides[k];
    }
    // Each innermost run follows the first kept axis: contiguous in the values, `step` apart in
    // the chunk.
    const qint64 run = valid[0];
    const qint64 step = placement.chunkStrides[0];
    qint64 source = 0;
    for (;;) {
        const From *from = chunk + source;
        To *to = values + target;
        for (qint64 i = 0; i < run; ++i)
            to[i] = To(from[i * step]);
        // Odometer over the other kept axes, last first: advance one, and on wrapping undo its
        // travel and carry into the next. k is unsigned, so the loop stops at 0; reaching 0 means
        // every axis wrapped and the chunk is done. With one kept axis the loop never runs and one
        // run covers the chunk.
        size_t k = rank - 1;
        for (; k >= 1; --k) {
            source += placement.chunkStrides[k];
            target += placement.valueStrides[k];
            if (++position[k] < valid[k])
                break;
            source -= position[k] * placement.chunkStrides[k];
            target -= position[k] * placement.valueStrides[k];
            position[k] = 0;
        }
        if (k == 0)
            return;
    }
}

// How one stored chunk lies in a piece buffer: this header, then its bytes,
// which a chunk stored uncompressed hands over as elements.
struct StoredChunk
{
    qint64 index;
    hsize_t size;
    uint32_t filterMask;
};
// Slots start at multiples of 16 in the piece buffer and this header's size is a multiple of 8, so
// the chunk bytes after it keep eight-byte alignment relative to the buffer, as needed when
// uncompressed bytes are read as elements in place.
static_assert(sizeof(StoredChunk) % sizeof(quint64) == 0, "chunk bytes must stay aligned for any element");

// Inflates zlib streams, reusing its state from one chunk to the next.
class ChunkInflater
{
public:
    // A failed inflateInit leaves m_ready false, and every inflateExactly then fails.
    ChunkInflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~ChunkInflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    ChunkInflater(const ChunkInflater &) = delete;
    ChunkInflater &operator=(const ChunkInflater &) = delete;

    // Whether `source` is one whole stream of exactly `targetSize` bytes,
    // its checksum included.
    bool inflateExactly(const char *source, size_t sourceSize, char *target, size_t targetSize)
    {
        // inflateReset reuses the state allocated once, from chunk to chunk.
        if (!m_ready || inflateReset(&m_stream) != Z_OK)
            return false;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(source));
        m_stream.avail_in = uInt(sourceSize);
        m_stream.next_out = reinterpret_cast<Bytef *>(target);
        m_stream.avail_out = uInt(targetSize);
        // Z_STREAM_END comes only when the stream has ended and its checksum has been verified,
        // and avail_out 0 means the output filled exactly, so a stream that ends short fails; one
        // that would yield more stops with the buffer full but without Z_STREAM_END, and fails
        // too.
        return inflate(&m_stream, Z_FINISH) == Z_STREAM_END && m_stream.avail_out == 0;
    }

private:
    z_stream m_stream = {};
    bool m_ready = false;
};

} // namespace

bool readDeflatedChunks(const QByteArray &filePath, const QByteArray &objectPath, matio_classes kind,
                        const QVector<int> &extents, char *values)
{
    const Hdf5ErrorsSilenced silenced;
    // The file is open in matio already: HDF5 shares it between both handles.
    const Hdf5Id file(H5Fopen(filePath.constData(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.valid())
        return false;
    const Hdf5Id dataset(H5Dopen2(file.get(), objectPath.constData(), H5P_DEFAULT), H5Dclose);
    ChunkGrid grid;
    if (!dataset.valid() || !hasPlainDeflatedChunks(dataset.get(), kind) || !chunkGrid(dataset.get(), extents, grid))
        return false;
    // nativeType has already limited kind to classes whose size this gives.
    const size_t elementSize = classElementSize(kind);
    const size_t chunkBytes = grid.chunkElements * elementSize;
    // Each placing part holds one inflated chunk, and avail_out is a uInt: hence both limits.
    if (chunkBytes > largestChunkBytes || chunkBytes > size_t(std::numeric_limits<uInt>::max()))
        return false;
    // A slot holds the header and the worst-case deflated size, rounded up to 16 bytes. For 64 KiB
    // chunks it is just over 64 KiB, so 63 slots fit a 4 MiB piece.
    const size_t slotBytes = (sizeof(StoredChunk) + compressBound(uLong(chunkBytes)) + 15) / 16 * 16;
    const int parts = piecePlacingThreads();
    // At least one chunk per placing part in each piece, even when one slot is larger than
    // pieceBytes.
    const qint64 perPiece = std::max<qint64>(parts, qint64(pieceBytes / slotBytes));
    const qint64 pieceCount = (grid.chunkCount + perPiece - 1) / perPiece;
    const Placement where = placement(grid);
    // An array with every extent 1 keeps no axis, and placeChunk needs at least one; such arrays
    // are left to HDF5.
    if (where.axes.empty())
        return false;
    // One inflate buffer and one inflater per part, indexed by part, so parts never share them.
    std::vector<std::unique_ptr<char[]>> inflated(static_cast<size_t>(parts));
    std::vector<std::unique_ptr<ChunkInflater>> inflaters(static_cast<size_t>(parts));
    for (int part = 0; part < parts; ++part) {
        inflated[size_t(part)].reset(new char[chunkBytes]);
        inflaters[size_t(part)].reset(new ChunkInflater);
    }
    // Set by any part on a bad chunk; the read step checks it to stop early, and the final result
    // includes it.
    std::atomic<bool> failed{false};
    const auto chunksOf = [&](qint64 piece) { return std::min(perPiece, grid.chunkCount - piece * perPiece); };
    const auto read = [&](qint64 piece, char *buffer) {
        std::vector<hsize_t> offset(size_t(grid.rank));
        // Fills slot i with the header and raw stored bytes of the piece's chunk i. A zero storage
        // size is an unallocated chunk; a size beyond the slot is larger than any deflated or
        // uncompressed chunk of this size and would overrun the buffer.
        for (qint64 i = 0; i < chunksOf(piece) && !failed; ++i) {
            StoredChunk stored = {piece * perPiece + i, 0, 0};
            grid.offset(stored.index, offset.data());
            char *slot = buffer + size_t(i) * slotBytes;
            if (H5Dget_chunk_storage_size(dataset.get(), offset.data(), &stored.size) < 0 || stored.size == 0
                || stored.size > slotBytes - sizeof stored
                || H5Dread_chunk(dataset.get(), H5P_DEFAULT, offset.data(), &stored.filterMask, slot + sizeof stored)
                    < 0)
                return false;
            // The header goes in and out by memcpy, so its own alignment in the slot does not
            // matter.
            std::memcpy(slot, &stored, sizeof stored);
        }
        return !failed;
    };
    const auto place = [&](qint64 piece, const char *buffer, int part) {
        std::vector<hsize_t> offset(size_t(grid.rank));
        // Part p takes chunks p, p+parts, p+2*parts and so on: with 4 parts, part 1 places chunks
        // 1, 5 and 9. Chunks cover disjoint regions of `values`, so parts never write the same
        // element.
        for (qint64 i = part; i < chunksOf(piece) && !failed; i += parts) {
            const char *slot = buffer + size_t(i) * slotBytes;
            StoredChunk stored;
            std::memcpy(&stored, slot, sizeof stored);
            // With deflate the only filter, a mask of exactly 1 means it was skipped, and the
            // stored bytes must then be exactly one chunk; any other nonzero mask fails the read.
            const char *bytes = slot + sizeof stored;
            // A set mask bit means the chunk was stored as it was, uncompressed.
            const bool whole = stored.filterMask == 0
                ? inflaters[size_t(part)]->inflateExactly(bytes, size_t(stored.size), inflated[size_t(part)].get(),
                                                          chunkBytes)
                : stored.filterMask == 1 && stored.size == chunkBytes;
            if (!whole) {
                failed = true;
                return;
            }
            // Uncompressed chunks are placed straight from the slot.
            const char *chunk = stored.filterMask == 0 ? inflated[size_t(part)].get() : bytes;
            grid.offset(stored.index, offset.data());
            // withElementTypes widens the narrow integers to qint32 and copies wider elements as
            // raw words.
            withElementTypes(kind, [&](auto from, auto to) {
                using From = decltype(from);
                using To = decltype(to);
                placeChunk(reinterpret_cast<const From *>(chunk), reinterpret_cast<To *>(values), grid, where,
                           offset.data());
            });
        }
    };
    // True only when every piece was read and no chunk failed to place.
    return readAndPlacePieces(pieceCount, size_t(perPiece) * slotBytes, parts, read, place) && !failed;
}
