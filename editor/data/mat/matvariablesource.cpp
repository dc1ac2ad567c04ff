#include "matvariablesource.h"

#include "matcompressedstream.h"
#include "parallelparts.h"

#include <climits>
#include <new>
#include <utility>

namespace {

// Large enough that the hand-overs cost little, small enough that the caller
// starts early and the ready batches stay small.
const size_t batchSize = 128;
const size_t readyBatchLimit = 4;
// The streams of a batch that hold more compressed bytes than this in all
// are inflated on several threads.
const qint64 parallelStreamBytes = qint64(4) << 20;

} // namespace

MatVariableSource::MatVariableSource(mat_t *file, MatFileExtent extent, DataLoader loadData, bool readsAhead,
                                     ValuesChoice takesValuesFromStream)
    : file(file)
    , extent(std::move(extent))
    , loadData(std::move(loadData))
    , takesValuesFromStream(std::move(takesValuesFromStream))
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
    read.variable.reset(Mat_VarReadNextInfo(file));
    if (!read.variable)
        return false;
    read.index = fetched;
    read.cut = !extent.dataFits(fetched);
    ++fetched;
    if (read.cut)
        return true;
    const MatFileExtent::CompressedData *data = extent.compressedData(read.index);
    if (data && data->inflation == MatFileExtent::Inflation::Unfinished) {
        if (takesValuesFromStream && takesValuesFromStream(file, read.variable.get())) {
            valuesStream = data;
            return true;
        }
        read.damaged = !MatCompressedStream(openedStreams(streams), *data, extent.bigEndian).endsWhole();
    } else if (data) {
        read.damaged = data->inflation == MatFileExtent::Inflation::Damaged;
    }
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
