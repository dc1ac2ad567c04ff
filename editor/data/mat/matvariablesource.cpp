#include "matvariablesource.h"

#include "matcompressedstream.h"
#include "parallelparts.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

static_assert(MATIO_MAJOR_VERSION == 1 && MATIO_MINOR_VERSION == 5, "moving to an element relies on matio 1.5");

// Moves matio to the element at `offset` of a MAT 4 or MAT 5 file. matio has
// no call for it; the first member of its handle is the stdio stream it
// reads those files through, in every 1.5 release.
bool moveMatFileTo(mat_t *file, qint64 offset)
{
    FILE *stream = *reinterpret_cast<FILE **>(file);
    return stream && fseeko(stream, off_t(offset), SEEK_SET) == 0;
}

// The element type matio hands over for a numeric class, or MAT_T_UNKNOWN.
matio_types numericClassType(quint32 arrayClass)
{
    static const matio_types types[] = {MAT_T_DOUBLE, MAT_T_SINGLE, MAT_T_INT8,  MAT_T_UINT8, MAT_T_INT16,
                                        MAT_T_UINT16, MAT_T_INT32,  MAT_T_UINT32, MAT_T_INT64, MAT_T_UINT64};
    return arrayClass >= MAT_C_DOUBLE && arrayClass <= MAT_C_UINT64 ? types[arrayClass - MAT_C_DOUBLE]
                                                                    : MAT_T_UNKNOWN;
}

// The header of a numeric variable whose extents are stored unsigned, which
// matio refuses, as matio would read a compressed one: its values are still
// to be made from its element by the reader's own pass, never read by matio,
// compressed or not.
matvar_t *madeHeader(const MatFileExtent::UnsignedExtents &stored)
{
    std::vector<size_t> dims(stored.extents.begin(), stored.extents.end());
    matvar_t *variable = Mat_VarCreate(stored.variable.name.toUtf8().constData(), matio_classes(stored.arrayClass),
                                       numericClassType(stored.arrayClass), int(dims.size()), dims.data(), nullptr,
                                       0);
    if (!variable)
        throw std::bad_alloc();
    variable->isComplex = stored.complex;
    variable->compression = MAT_COMPRESSION_ZLIB;
    return variable;
}

// Large enough that the hand-overs cost little, small enough that the caller
// starts early and the ready batches stay small.
const size_t batchSize = 128;
const size_t readyBatchLimit = 4;
// The streams of a batch that hold more compressed bytes than this in all
// are inflated on several threads.
const qint64 parallelStreamBytes = qint64(4) << 20;

} // namespace

MatVariableSource::MatVariableSource(mat_t *file, MatFileExtent extent, DataLoader loadData, bool readsAhead,
                                     StreamChoice streamUse)
    : file(file)
    , extent(std::move(extent))
    , loadData(std::move(loadData))
    , streamUse(std::move(streamUse))
    , path(QFile::decodeName(Mat_GetFilename(file)))
    , streams(path)
{
    if (readsAhead)
        reader = std::thread(&MatVariableSource::readAhead, this);
}

MatVariableSource::~MatVariableSource()
{
    if (!reader.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    reader.join();
}

bool MatVariableSource::next(MatVariableRead &read)
{
    if (!reader.joinable()) {
        const MatFileExtent::CompressedData *valuesStream = nullptr;
        if (!fetch(read, valuesStream))
            return false;
        if (valuesStream)
            makeValues(streams, read, *valuesStream);
        return true;
    }
    if (position == current.size()) {
        current.clear();
        position = 0;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !ready.empty() || finished; });
        if (ready.empty() && outOfMemory)
            throw std::bad_alloc();
        if (ready.empty())
            return false;
        current = std::move(ready.front());
        ready.pop_front();
        lock.unlock();
        changed.notify_all();
    }
    read = std::move(current[position++]);
    return true;
}

// Reads the next variable's header and the data that `loadData` reads for
// it; `valuesStream` is where the stream lies of a compressed variable whose
// values are still to be made from it.
bool MatVariableSource::fetch(MatVariableRead &read, const MatFileExtent::CompressedData *&valuesStream)
{
    read = MatVariableRead();
    valuesStream = nullptr;
    if (!extent.mayReadHeader(fetched))
        return false;
    read.index = fetched;
    read.skipped = extent.skippedElement(read.index);
    const bool walked = read.index < extent.starts.size();
    if (read.skipped) {
        ++fetched;
        misplaced = true;
        return true;
    }
    if (const MatFileExtent::ArrayContents *array = extent.arrayContents(read.index)) {
        read.plain = readMatPlainArray(array->bytes.constData(), array->bytes.size(), extent.bigEndian);
        if (read.plain.dataset) {
            ++fetched;
            misplaced = true;
            return true;
        }
    }
    const MatFileExtent::CompressedData *data = extent.compressedData(read.index);
    const MatFileExtent::UnsignedExtents *stored = extent.storedUnsignedExtents(read.index);
    if (stored && data && numericClassType(stored->arrayClass) != MAT_T_UNKNOWN) {
        read.variable.reset(madeHeader(*stored));
        ++fetched;
        misplaced = true;
        // Only the reader's own pass reads such a variable's values.
        read.cut = !streamUse || streamUse(file, read.variable.get()) != StreamUse::MakeValues;
        if (!read.cut)
            valuesStream = data;
        return true;
    }
    // The walk reached the file's end: no element follows the last one matio was not handed.
    if (misplaced && !walked)
        return false;
    if (misplaced && !moveMatFileTo(file, extent.starts[int(read.index)]))
        return false;
    misplaced = false;
    read.variable.reset(Mat_VarReadNextInfo(file));
    if (!read.variable) {
        // matio leaves its place anywhere when it refuses a header.
        read.headerUnreadable = walked;
        misplaced = walked;
        ++fetched;
        return walked;
    }
    read.cut = !extent.dataFits(fetched);
    ++fetched;
    if (read.cut)
        return true;
    const StreamUse use = streamUse ? streamUse(file, read.variable.get()) : StreamUse::Check;
    if (data && data->inflation == MatFileExtent::Inflation::Unfinished && use == StreamUse::MakeValues) {
        valuesStream = data;
        return true;
    }
    // The walk passes over the streams it found damaged; it knows the rest of
    // those it inflated whole to be sound.
    if (data && data->inflation == MatFileExtent::Inflation::Unfinished && use == StreamUse::Check)
        read.damaged = !MatCompressedStream(openedStreams(streams), *data, extent.bigEndian).endsWhole();
    read.cut = read.damaged;
    if (!read.cut)
        loadData(file, read.variable.get(), read.unreadable);
    return true;
}

QFile &MatVariableSource::openedStreams(QFile &handle) const
{
    // A file that cannot be opened again gives streams that cannot be read: damaged ones.
    if (!handle.isOpen())
        handle.open(QIODevice::ReadOnly);
    return handle;
}

void MatVariableSource::makeValues(QFile &handle, MatVariableRead &read,
                                   const MatFileExtent::CompressedData &data) const
{
    read.damaged = !MatCompressedStream(openedStreams(handle), data, extent.bigEndian).readValues(read.variable.get());
    read.cut = read.damaged;
}

// Each thread reads the file through a handle of its own.
void MatVariableSource::makeValuesOfBatch(const std::vector<PendingValues> &pending) const
{
    qint64 compressedBytes = 0;
    for (const PendingValues &values : pending)
        compressedBytes += values.data->length;
    std::atomic<bool> ranOutOfMemory{false};
    runInParts(int(pending.size()), compressedBytes > parallelStreamBytes ? 2 : INT_MAX, [&](int begin, int end) {
        QFile handle(path);
        try {
            for (int i = begin; i < end; ++i)
                makeValues(handle, *pending[size_t(i)].read, *pending[size_t(i)].data);
        } catch (const std::bad_alloc &) {
            ranOutOfMemory = true;
        }
    });
    if (ranOutOfMemory)
        throw std::bad_alloc();
}

void MatVariableSource::readAhead()
{
    try {
        readBatches();
    } catch (const std::bad_alloc &) {
        std::lock_guard<std::mutex> lock(mutex);
        outOfMemory = true;
        finished = true;
    }
    changed.notify_all();
}

void MatVariableSource::readBatches()
{
    bool atEnd = false;
    while (!atEnd) {
        std::vector<MatVariableRead> batch;
        // Reserved whole: the pending values point into it.
        batch.reserve(batchSize);
        std::vector<PendingValues> pending;
        while (batch.size() < batchSize && !stopping) {
            MatVariableRead read;
            const MatFileExtent::CompressedData *valuesStream = nullptr;
            if (!fetch(read, valuesStream)) {
                atEnd = true;
                break;
            }
            batch.push_back(std::move(read));
            if (valuesStream)
                pending.push_back({&batch.back(), valuesStream});
        }
        makeValuesOfBatch(pending);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return stopping || ready.size() < readyBatchLimit; });
        if (stopping)
            return;
        if (!batch.empty())
            ready.push_back(std::move(batch));
        finished = atEnd;
        lock.unlock();
        changed.notify_all();
    }
}
