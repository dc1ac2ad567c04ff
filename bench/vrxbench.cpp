#include "benchtimer.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "hugepages.h"
#include "sidebyside.h"
#include "stepconditions.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Our VRX reader and writer against h5py on the same files, and our reader
// against reading the file's bytes from the page cache; our writer also
// against the same bytes written with write() and synced, the floor the disk
// sets for a durable save. Needs about 6 GB of
// disk in $VRX_BENCH_DIR (default: the temporary folder) and 12 GB of memory.
// The sides take turns, each run after the same untimed settling (see
// stepconditions.h); the ratios compare the best runs. $VRX_BENCH_REPEATS
// sets the number of runs per side.

namespace {

constexpr int largeDatasets = 4;
constexpr int largeCount = 64 * 1024 * 1024;
constexpr int groups = 1000;
constexpr int datasetsPerGroup = 100;
constexpr int smallCount = 16;
constexpr int defaultRepeats = 5;
// Fresh memory touched before each run: more than a run of the case puts
// into new page cache or new buffers.
constexpr qint64 largeWarmBytes = qint64(5) << 29;
constexpr qint64 manyWarmBytes = qint64(1) << 29;

const char *const pythonScript = VRX_BENCH_SCRIPT;

// When the save first asked for a sync since `syncSeen` was cleared: by then
// it has handed all its data to the kernel, and what follows is the wait for
// the disk.
std::chrono::steady_clock::time_point firstSync;
bool syncSeen = false;

File *makeLargeTree()
{
    auto *root = new File;
    for (int i = 0; i < largeDatasets; ++i) {
        auto *dataset = new Dataset(QStringLiteral("d%1").arg(i), Dataset::Float64, {largeCount});
        auto *values = reinterpret_cast<double *>(dataset->data.data());
        for (int k = 0; k < largeCount; ++k)
            values[k] = double(k) * (i + 1);
        dataset->unit = QStringLiteral("m");
        dataset->updateStatistics();
        root->addChild(dataset);
    }
    return root;
}

File *makeManyTree()
{
    auto *root = new File;
    for (int g = 0; g < groups; ++g) {
        auto *group = new Group(QStringLiteral("g%1").arg(g, 4, 10, QLatin1Char('0')));
        root->addChild(group);
        for (int d = 0; d < datasetsPerGroup; ++d) {
            auto *dataset = new Dataset(QStringLiteral("d%1").arg(d, 3, 10, QLatin1Char('0')), Dataset::Float64,
                                        {smallCount});
            auto *values = reinterpret_cast<double *>(dataset->data.data());
            for (int k = 0; k < smallCount; ++k)
                values[k] = k;
            dataset->unit = QStringLiteral("m");
            dataset->updateStatistics();
            group->addChild(dataset);
        }
    }
    return root;
}

// One run of the h5py side in a process of its own.
bool h5pyStep(const char *mode, const char *which, const QString &path, qint64 warmBytes, StepSample *sample)
{
    return peerStep(QStringLiteral("/usr/bin/python3"),
                    {QString::fromUtf8(pythonScript), QString::fromLatin1(mode), QString::fromLatin1(which), path,
                     QString::number(warmBytes)},
                    sample);
}

// Reads a whole file into a fresh buffer, allocated as the reader allocates
// its datasets.
bool readBytes(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "open %s: %s\n", qPrintable(path), std::strerror(errno));
        return false;
    }
    const qint64 size = QFile(path).size();
    std::unique_ptr<char[]> buffer(new char[size_t(size)]);
    adviseHugePages(buffer.get(), size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer.get() + done, size_t(size - done));
        if (got <= 0) {
            std::fprintf(stderr, "read %s: %s\n", qPrintable(path), std::strerror(errno));
            ::close(fd);
            return false;
        }
        done += got;
    }
    return ::close(fd) == 0;
}

bool syncFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::fprintf(stderr, "sync %s: %s\n", qPrintable(folder), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    return ::close(fd) == 0;
}

// Writes the values of every dataset of `tree` into a new file with plain
// write() calls, then syncs it and its folder: the least a durable save of
// the same bytes costs.
bool writeBytes(const File *tree, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "open %s: %s\n", qPrintable(path), std::strerror(errno));
        return false;
    }
    for (const Object *child : tree->objects()) {
        const auto *dataset = qobject_cast<const Dataset *>(child);
        if (!dataset)
            continue;
        qint64 done = 0;
        while (done < dataset->data.size()) {
            const ssize_t put = ::write(fd, dataset->data.constData() + done, size_t(dataset->data.size() - done));
            if (put <= 0) {
                std::fprintf(stderr, "write %s: %s\n", qPrintable(path), std::strerror(errno));
                ::close(fd);
                return false;
            }
            done += put;
        }
    }
    if (::fsync(fd) != 0) {
        std::fprintf(stderr, "fsync %s: %s\n", qPrintable(path), std::strerror(errno));
        ::close(fd);
        return false;
    }
    return ::close(fd) == 0 && syncFolderOf(path);
}

struct Case
{
    const char *which;
    File *(*build)();
    qint64 warmBytes;
    bool withPageCache;
};

bool benchCase(const Case &bench, const QString &folder, int repeats)
{
    const QString which = QLatin1String(bench.which);
    const QString ours = folder + QStringLiteral("/ours-%1.vrx").arg(which);
    const QString theirs = folder + QStringLiteral("/h5py-%1.h5").arg(which);
    const QString plain = folder + QStringLiteral("/plain-%1.bin").arg(which);
    std::unique_ptr<File> tree(bench.build());

    // Every write, ours and the peers', makes a new file: the old one is
    // removed untimed, so no side frees or reuses its page cache in the timing.
    auto settledRun = [&](const QString &removed, const std::function<bool()> &work) {
        return [&, removed, work](StepSample *sample) {
            if (!removed.isEmpty())
                QFile::remove(removed);
            settleSystem(bench.warmBytes);
            bool ok = true;
            *sample = timeStep([&] { ok = work(); });
            return ok;
        };
    };
    // Our save's runs, each also timed up to its first sync.
    Side untilSync{"VRX write up to its sync", {}, {}};
    std::vector<Side> writes;
    writes.push_back({"VRX write", [&](StepSample *sample) {
                          QFile::remove(ours);
                          settleSystem(bench.warmBytes);
                          bool ok = false;
                          std::chrono::duration<double, std::milli> handedOver{};
                          *sample = timeStep([&] {
                              const auto start = std::chrono::steady_clock::now();
                              syncSeen = false;
                              VrxFileWriter writer(tree.get(), ours);
                              ok = writer.write();
                              handedOver = firstSync - start;
                              if (!ok)
                                  std::fprintf(stderr, "write failed: %s\n", qPrintable(writer.errorString));
                          });
                          StepSample phase = *sample;
                          phase.milliseconds = handedOver.count();
                          untilSync.samples.add(phase);
                          return ok && syncSeen;
                      }, {}});
    writes.push_back({"h5py write", [&](StepSample *sample) {
                          return h5pyStep("write", bench.which, theirs, bench.warmBytes, sample);
                      }, {}});
    writes.push_back({"h5py write + fsync", [&](StepSample *sample) {
                          return h5pyStep("write-sync", bench.which, theirs, bench.warmBytes, sample);
                      }, {}});
    if (bench.withPageCache)
        writes.push_back(
            {"values written with write() + fsync", settledRun(plain, [&] { return writeBytes(tree.get(), plain); }), {}});
    const bool written = takeTurns("write", writes, repeats);
    QFile::remove(plain);
    QFile::remove(theirs);
    tree.reset();
    if (!written)
        return false;

    std::vector<Side> reads;
    reads.push_back({"VRX read", settledRun(QString(), [&] {
                         VrxFileReader reader(ours);
                         const bool ok = reader.read();
                         delete reader.root;
                         return ok;
                     }), {}});
    reads.push_back({"h5py read", [&](StepSample *sample) {
                         return h5pyStep("read", bench.which, ours, bench.warmBytes, sample);
                     }, {}});
    if (bench.withPageCache)
        reads.push_back({"file bytes from the page cache", settledRun(QString(), [&] { return readBytes(ours); }), {}});
    if (!takeTurns("read", reads, repeats))
        return false;

    for (const Side &side : writes)
        printSide(side);
    printSide(untilSync);
    for (const Side &side : reads)
        printSide(side);
    // Our saves write the file and its folder to disk before and after the
    // rename; the peer that does the same is the fair one for the whole save.
    // Plain h5py leaves its file in the page cache, as our save has done by
    // its first sync.
    compare(QStringLiteral("VRX write (%1)").arg(which), writes[0], writes[1],
            "none (h5py leaves the data in the page cache)");
    compare(QStringLiteral("VRX write up to its sync (%1)").arg(which), untilSync, writes[1], "<= 1.00");
    compare(QStringLiteral("VRX write (%1)").arg(which), writes[0], writes[2], "<= 1.00 (both durable)");
    if (bench.withPageCache)
        compare(QStringLiteral("VRX write (%1)").arg(which), writes[0], writes[3], "none (the disk's floor)");
    compare(QStringLiteral("VRX read (%1)").arg(which), reads[0], reads[1],
            bench.withPageCache ? "<= 1.10" : "<= 0.50");
    if (bench.withPageCache)
        compare(QStringLiteral("VRX read (%1)").arg(which), reads[0], reads[2], "<= 1.43 (70 % of its speed)");
    std::fflush(stdout);
    return true;
}

} // namespace

// Stands in for the C library's fsync in this program, so that the save's
// phases are timed without a change to the code that saves.
extern "C" int fsync(int fd)
{
    if (!syncSeen) {
        firstSync = std::chrono::steady_clock::now();
        syncSeen = true;
    }
    return int(::syscall(SYS_fsync, fd));
}

// With an argument "large" or "many" only that case runs.
int main(int argc, char **argv)
{
    const BenchRun run(argc, argv, "vrxbench", defaultRepeats);
    if (!run.isReady())
        return 1;
    std::printf("(a) %d datasets of %d float64; (b) %d small datasets in %d groups; %d runs per side\n",
                largeDatasets, largeCount, groups * datasetsPerGroup, groups, run.repeats);
    std::printf("%s\nload average at start: %s\n", qPrintable(describeSystem()), qPrintable(loadAverage()));
    const Case cases[] = {{"large", makeLargeTree, largeWarmBytes, true}, {"many", makeManyTree, manyWarmBytes, false}};
    for (const Case &bench : cases) {
        if (!run.wants(bench.which))
            continue;
        if (!benchCase(bench, run.folder(), run.repeats))
            return 1;
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
