/*
 * Hands out MatVariableRead items in file order, either straight from fetch or, when reading
 * ahead, from batches that a background thread fills. fetch reads one header, stops where the
 * extent allows no more, and marks variables whose data lie beyond the file as cut. It loads the
 * data through loadData, or through loadCompressed for compressed streams that the extent did not
 * inflate whole. The reader thread and next share ready, finished, outOfMemory and stopping under
 * mutex, and wake each other through changed. The caller drains one batch at a time from current.
 */
#include "matvariablesource.h"

#include <new>
#include <utility>

namespace {

// Large enough that the hand-overs cost little, small enough that the caller
// starts early and the ready batches stay small.
const size_t batchSize = 128;
// Besides the caller's current batch and the one being filled, at most four batches of 128 wait in
// ready.
const size_t readyBatchLimit = 4;

} // namespace

MatVariableSource::MatVariableSource(mat_t *file, MatFileExtent extent, DataLoader loadData, bool readsAhead,
                                     CompressedDataLoader loadCompressedData)
    : file(file)
    , extent(std::move(extent))
    , loadData(std::move(loadData))
    , loadCompressedData(std::move(loadCompressedData))
{
    // Without reading ahead no thread exists, and next reads on the caller's thread.
    if (readsAhead)
        reader = std::thread(&MatVariableSource::readAhead, this);
}

MatVariableSource::~MatVariableSource()
{
    if (!reader.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // stopping is set under the mutex so that the reader cannot miss the wakeup between
        // testing its wait condition and sleeping.
        stopping = true;
    }
    changed.notify_all();
    reader.join();
}

bool MatVariableSource::next(MatVariableRead &read)
{
    if (!reader.joinable())
        return fetch(read);
    if (position == current.size()) {
        current.clear();
        position = 0;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !ready.empty() || finished; });
        // An allocation failure on the reader thread is rethrown here, but only once the batches
        // already read have been handed over.
        if (ready.empty() && outOfMemory)
            throw std::bad_alloc();
        if (ready.empty())
            return false;
        current = std::move(ready.front());
        ready.pop_front();
        lock.unlock();
        // Taking a batch frees a place in ready, which wakes a reader waiting for room.
        changed.notify_all();
    }
    read = std::move(current[position++]);
    return true;
}

bool MatVariableSource::fetch(MatVariableRead &read)
{
    read = MatVariableRead();
    // The extent decides how many headers may be read, so matio is not asked to parse a header
    // that the extent rules out.
    if (!extent.mayReadHeader(fetched))
        return false;
    read.variable.reset(Mat_VarReadNextInfo(file));
    if (!read.variable)
        return false;
    read.index = fetched;
    // A cut variable keeps its header, but no data are loaded for it.
    read.cut = !extent.dataFits(fetched);
    ++fetched;
    if (read.cut)
        return true;
    const MatFileExtent::CompressedData *data = extent.compressedData(read.index);
    // A stream the extent inflated whole goes straight to loadData. One known to be damaged is
    // marked without being read, and one the extent could not judge is checked by loadCompressed.
    if (data && data->inflation != MatFileExtent::Inflation::Whole) {
        read.damaged = data->inflation == MatFileExtent::Inflation::Damaged || !loadCompressed(*data, read);
        // Damaged variables are also cut, so their data count as not read.
        read.cut = read.damaged;
        return true;
    }
    loadData(file, read.variable.get(), read.unreadable);
    return true;
}

// A stream that the extent did not inflate to its end; false when it is damaged.
bool MatVariableSource::loadCompressed(const MatFileExtent::CompressedData &data, MatVariableRead &read)
{
    if (!streams.isOpen()) {
        // streams is a second file handle on the same path, opened on the first stream that needs
        // it.
        streams.setFileName(QFile::decodeName(Mat_GetFilename(file)));
        // A file that cannot be opened again gives streams that cannot be read: damaged ones.
        streams.open(QIODevice::ReadOnly);
    }
    MatCompressedStream stream(streams, data, extent.bigEndian);
    // A compressed loader decides on the data itself; without one, the stream must inflate whole
    // before matio reads it.
    if (loadCompressedData)
        return loadCompressedData(stream, file, read.variable.get(), read.unreadable);
    if (!stream.endsWhole())
        return false;
    loadData(file, read.variable.get(), read.unreadable);
    return true;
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
    // outOfMemory is set together with finished, so next throws rather than reporting a normal end
    // once ready is drained.
    changed.notify_all();
}

void MatVariableSource::readBatches()
{
    bool atEnd = false;
    while (!atEnd) {
        std::vector<MatVariableRead> batch;
        batch.reserve(batchSize);
        // A stop ends the batch early; stopping is atomic, so it can be read here without the
        // lock.
        while (batch.size() < batchSize && !stopping) {
            MatVariableRead read;
            if (!fetch(read)) {
                atEnd = true;
                break;
            }
            batch.push_back(std::move(read));
        }
        std::unique_lock<std::mutex> lock(mutex);
        // The reader waits for room before publishing, so a slow caller holds it back and memory
        // stays bounded.
        changed.wait(lock, [this] { return stopping || ready.size() < readyBatchLimit; });
        if (stopping)
            return;
        if (!batch.empty())
            ready.push_back(std::move(batch));
        // finished turns true with the last batch, even an empty one, so next can tell the end
        // from a wait.
        finished = atEnd;
        lock.unlock();
        changed.notify_all();
    }
}
