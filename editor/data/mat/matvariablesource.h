#pragma once

#include "matfileextent.h"
#include "matplainarray.h"
#include "matvariable.h"

#include <QFile>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One variable of a MAT file as the source hands it over.
struct MatVariableRead
{
    MatVariable variable;
    // Its place in the file, counted from 0, as the extent counts it.
    qint64 index = -1;
    // The file holds the variable's data only in part, or damaged: they were not read.
    bool cut = false;
    // Its compressed stream is damaged: what matio made of the variable is not to be used.
    bool damaged = false;
    // The variable or those of its fields whose data matio failed to read.
    std::vector<const matvar_t *> unreadable;
    // The element that matio was not handed, by the walk's judgement; the
    // variable is then null.
    const MatFileExtent::SkippedElement *skipped = nullptr;
    // matio read no header where the walk found a sound element, which was
    // then passed over; the variable is null.
    bool headerUnreadable = false;
    // The dataset made without matio from the contents the extent holds; the
    // variable is then null.
    MatPlainArray plain;
};

// Hands over the variables of an open MAT file in file order, each with the
// data `loadData` reads for it. Reading ahead, a thread of its own runs matio
// while the caller builds nodes from earlier variables; it keeps a few batches
// ready so that memory stays bounded on a file of any size. Only one thread
// may use the file meanwhile; destroying the source stops and joins it.
// Variables that `extent` says matio may not read end the hand-over; the
// elements it says are faulty are handed over without being read.
// The plain arrays whose contents `extent` holds are made without matio.
// A compressed variable whose stream the extent has not inflated to its end
// is checked whole before `loadData`, in one pass with the making of its
// values, or not at all, as `streamUse` says; reading ahead, the streams of
// a batch are inflated on several threads.
class MatVariableSource
{
public:
    using DataLoader = std::function<void(mat_t *file, matvar_t *variable, std::vector<const matvar_t *> &unreadable)>;
    enum class StreamUse {
        // Checked whole before the data loader reads the data.
        Check,
        // The values are made from the stream as it is checked, instead of
        // being read by the data loader.
        MakeValues,
        // Nothing of the data is read: the stream is left as it is.
        Ignore,
    };
    using StreamChoice = std::function<StreamUse(mat_t *file, const matvar_t *variable)>;

    MatVariableSource(mat_t *file, MatFileExtent extent, DataLoader loadData, bool readsAhead,
                      StreamChoice streamUse = StreamChoice());
    ~MatVariableSource();

    MatVariableSource(const MatVariableSource &) = delete;
    MatVariableSource &operator=(const MatVariableSource &) = delete;

    // False after the last variable. Throws std::bad_alloc when reading ahead
    // ran out of memory.
    bool next(MatVariableRead &read);

private:
    // A read whose values are still to be made from its stream.
    struct PendingValues
    {
        MatVariableRead *read;
        const MatFileExtent::CompressedData *data;
    };

    bool fetch(MatVariableRead &read, const MatFileExtent::CompressedData *&valuesStream);
    QFile &openedStreams(QFile &handle) const;
    void makeValues(QFile &handle, MatVariableRead &read, const MatFileExtent::CompressedData &data) const;
    void makeValuesOfBatch(const std::vector<PendingValues> &pending) const;
    void readAhead();
    void readBatches();

    mat_t *file;
    const MatFileExtent extent;
    const DataLoader loadData;
    const StreamChoice streamUse;
    // The file once more, for the compressed streams.
    const QString path;
    QFile streams;
    qint64 fetched = 0;
    // matio's place in the file is not the next element's start.
    bool misplaced = false;

    std::vector<MatVariableRead> current;
    size_t position = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<MatVariableRead>> ready;
    bool finished = false;
    bool outOfMemory = false;
    std::atomic<bool> stopping{false};
    std::thread reader;
};
