#pragma once

#include "matvariable.h"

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
    // The file ends inside the variable: its data were not read.
    bool cut = false;
    // The variable or those of its fields whose data matio failed to read.
    std::vector<const matvar_t *> unreadable;
};

// Hands over the variables of an open MAT file in file order, each with the
// data `loadData` reads for it. Reading ahead, a thread of its own runs matio
// while the caller builds nodes from earlier variables; it keeps a few batches
// ready so that memory stays bounded on a file of any size. Only one thread
// may use the file meanwhile; destroying the source stops and joins it.
class MatVariableSource
{
public:
    using DataLoader = std::function<void(mat_t *file, matvar_t *variable, std::vector<const matvar_t *> &unreadable)>;

    // Variables from `completeCount` on are cut; -1 means none is.
    MatVariableSource(mat_t *file, qint64 completeCount, DataLoader loadData, bool readsAhead);
    ~MatVariableSource();

    MatVariableSource(const MatVariableSource &) = delete;
    MatVariableSource &operator=(const MatVariableSource &) = delete;

    // False after the last variable.
    bool next(MatVariableRead &read);

private:
    bool fetch(MatVariableRead &read);
    void readAhead();

    mat_t *file;
    const qint64 completeCount;
    const DataLoader loadData;
    qint64 fetched = 0;

    std::vector<MatVariableRead> current;
    size_t position = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<MatVariableRead>> ready;
    bool finished = false;
    std::atomic<bool> stopping{false};
    std::thread reader;
};
