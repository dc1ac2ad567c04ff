#include "caselabel.h"
#include "file.h"
#include "filereader.h"
#include "hdf5lock.h"
#include "matbytes.h"
#include "matfilereader.h"
#include "vrxfilereader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <hdf5.h>
#include <matio.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

// Allocations beyond this fail in the reading process; every file below
// needs a larger one somewhere in its read.
const qint64 allocationCapMb = 256;

// A small group and dataset, then a 400 MB float dataset of one fill value,
// stored in chunks the file never allocates.
bool writeVrx(const QString &path)
{
    Hdf5Lock lock;
    const hid_t file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0)
        return false;
    const hid_t group = H5Gcreate2(file, "a", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t small = 4;
    const hid_t smallSpace = H5Screate_simple(1, &small, nullptr);
    const hid_t smallSet = H5Dcreate2(group, "values", H5T_NATIVE_DOUBLE, smallSpace, H5P_DEFAULT, H5P_DEFAULT,
                                      H5P_DEFAULT);
    const hsize_t large = hsize_t(100) << 20;
    const hsize_t chunk = hsize_t(1) << 20;
    const hid_t largeSpace = H5Screate_simple(1, &large, nullptr);
    const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    const bool made = group >= 0 && smallSet >= 0 && largeSpace >= 0 && properties >= 0
        && H5Pset_chunk(properties, 1, &chunk) >= 0 && H5Pset_deflate(properties, 6) >= 0;
    const hid_t largeSet = made ? H5Dcreate2(file, "large", H5T_NATIVE_FLOAT, largeSpace, H5P_DEFAULT, properties,
                                             H5P_DEFAULT)
                                : -1;
    const bool ok = made && largeSet >= 0;
    for (hid_t id : {largeSet, smallSet})
        if (id >= 0)
            H5Dclose(id);
    for (hid_t id : {largeSpace, smallSpace})
        if (id >= 0)
            H5Sclose(id);
    if (properties >= 0)
        H5Pclose(properties);
    if (group >= 0)
        H5Gclose(group);
    return H5Fclose(file) >= 0 && ok;
}

// A 1 x 1 double, then a 1 x 40M double of zeros: 320 MB of values in a
// file whose zeros take no room on disk.
bool writeMat5(const QString &path)
{
    const quint32 count = 40u << 20;
    const QByteArray bytes = mat5Header() + mat5Array(6, {1, 1}, "a", mat5Doubles({1.5}))
        + mat5Array(6, {1, count}, "v", mat5Doubles({}, count * 8), count * 8);
    return writeSparse(path, bytes, bytes.size() + qint64(count) * 8);
}

// A result file of one trajectory over 40M time points, stored transposed:
// data_2 is 2 x 40M doubles of zeros that take no room on disk.
bool writeResultFile(const QString &path)
{
    const quint32 points = 40u << 20;
    QByteArray bytes = mat4Text("Aclass", {"Atrajectory", "1.1", "", "binTrans"});
    bytes += mat4Text("name", {"time", "x"});
    bytes += mat4Text("description", {"Time [s]", "Position [m]"});
    bytes += mat4Doubles("dataInfo", 4, 2, {0, 1, 0, 0, 2, 2, 0, 0});
    bytes += mat4Doubles("data_1", 1, 2, {0, 0});
    bytes += mat4Header("data_2", 2, points);
    return writeSparse(path, bytes, bytes.size() + qint64(points) * 2 * 8);
}

// Whether this process holds a descriptor open on the file.
bool holdsOpen(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &entry : descriptors.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.symLinkTarget() == target)
            return true;
    }
    return false;
}

// Limits this process's allocations to allocationCapMb. Under the address
// sanitizer its own option does it (set before the process started);
// elsewhere the address-space limit does.
void capAllocations()
{
#ifndef __SANITIZE_ADDRESS__
    FILE *statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
        std::exit(10);
    std::fclose(statm);
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(allocationCapMb) << 20);
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_AS, &cap) != 0)
        std::exit(11);
#endif
}

// What the reading process reports through its exit status.
enum Verdict { Failed = 0, TreeKept = 1, NoReason = 2, FileKeptOpen = 3, Succeeded = 4 };

struct MemoryCase
{
    std::string label;
    QString fileName;
    std::function<bool(const QString &path)> write;
    std::function<FileReader *(const QString &path)> makeReader;
};

class ReadOutOfMemoryTest : public testing::TestWithParam<MemoryCase>
{
protected:
    void SetUp() override
    {
        // The reading process starts afresh and takes these options with it.
        const char *options = std::getenv("ASAN_OPTIONS");
        savedOptions = options ? options : "";
        hadOptions = options != nullptr;
        const std::string capped = savedOptions + (savedOptions.empty() ? "" : ":")
            + "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(allocationCapMb);
        setenv("ASAN_OPTIONS", capped.c_str(), 1);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override
    {
        if (hadOptions)
            setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }

    std::string savedOptions;
    bool hadOptions = false;
};

// A read whose allocation fails ends as a failed read that says why, frees
// what it built (the leak check of the sanitized build runs as the process
// exits) and closes the file.
TEST_P(ReadOutOfMemoryTest, FailsFreesItsTreeAndClosesTheFile)
{
    const MemoryCase &row = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(row.fileName);
    ASSERT_TRUE(row.write(path));

    EXPECT_EXIT(
        {
            capAllocations();
            std::unique_ptr<FileReader> reader(row.makeReader(path));
            Verdict verdict = Failed;
            if (reader->read())
                verdict = Succeeded;
            else if (reader->root)
                verdict = TreeKept;
            else if (reader->errorString != QLatin1String("There is not enough memory to read the file"))
                verdict = NoReason;
            else if (holdsOpen(path))
                verdict = FileKeptOpen;
            reader.reset();
            std::exit(verdict);
        },
        testing::ExitedWithCode(Failed), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadOutOfMemoryTest,
    testing::Values(MemoryCase{"Vrx", QStringLiteral("large.vrx"), writeVrx,
                               [](const QString &path) -> FileReader * { return new VrxFileReader(path); }},
                    MemoryCase{"Mat5", QStringLiteral("large.mat"), writeMat5,
                               [](const QString &path) -> FileReader * { return new MatFileReader(path); }},
                    MemoryCase{"ResultFile", QStringLiteral("result.mat"), writeResultFile,
                               [](const QString &path) -> FileReader * { return new MatFileReader(path); }}),
    CaseLabel());

} // namespace
