/*
 * Checks which MAT file operations wait on hdf5Mutex. The test holds the mutex, runs one read or
 * write on a worker thread, and checks whether the worker gets done while the lock is still held.
 * The atomics pass the outcome back from the worker.
 */
#include "caselabel.h"
#include "file.h"
#include "hdf5mutex.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matfixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <matio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

struct LockCase
{
    std::string label;
    int version;
    bool read;
};

class Hdf5LockTest : public testing::TestWithParam<LockCase>
{
};

// matio reaches HDF5 for MAT 7.3, and which version a file has is known only
// after opening it, so every read waits for the HDF5 mutex; writes wait only for MAT 7.3.
TEST_P(Hdf5LockTest, WaitsForTheHdf5MutexWhenItMust)
{
    const LockCase &row = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lock.mat"));
    File tree;
    addDataset(&tree, QStringLiteral("x"), Dataset::Float64, {3}, {1, 2, 3});
    // A read needs a file of the chosen version on disk, so it is written before the mutex is
    // taken.
    if (row.read) {
        MatFileWriter writer(&tree, path, row.version);
        ASSERT_TRUE(writer.write());
    }

    std::atomic<bool> done{false};
    std::atomic<bool> succeeded{false};
    hdf5Mutex.lock();
    std::thread worker([&] {
        if (row.read) {
            MatFileReader reader(path);
            succeeded = reader.read();
            // The test deletes the tree that the reader built.
            delete reader.root;
        } else {
            MatFileWriter writer(&tree, path, row.version);
            succeeded = writer.write();
        }
        done = true;
    });
    const bool mustWait = row.read || row.version == MAT_FT_MAT73;
    // An operation that must wait is given one second and must still be running at the end of it;
    // one that need not wait gets up to 60 seconds to finish while the lock is held.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(mustWait ? 1 : 60);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(done.load(), !mustWait);
    // Unlocking lets a blocked worker go on, so join returns and every operation must succeed,
    // whether it waited or not.
    hdf5Mutex.unlock();
    worker.join();
    EXPECT_TRUE(succeeded);
}

INSTANTIATE_TEST_SUITE_P(Operations, Hdf5LockTest,
                         testing::Values(LockCase{"ReadMat5", MAT_FT_MAT5, true},
                                         LockCase{"ReadMat73", MAT_FT_MAT73, true},
                                         LockCase{"WriteMat73", MAT_FT_MAT73, false},
                                         LockCase{"WriteMat5", MAT_FT_MAT5, false}),
                         CaseLabel());

} // namespace
