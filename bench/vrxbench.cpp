#include "benchtimer.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "unfilleddataset.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

// Our VRX reader and writer against h5py on the same files, and our reader
// against reading the file's bytes from the page cache. Needs about 5 GB of
// disk in $VRX_BENCH_DIR (default: the temporary folder) and 8 GB of memory.

namespace {

constexpr int largeDatasets = 4;
constexpr int largeCount = 64 * 1024 * 1024;
constexpr int groups = 1000;
constexpr int datasetsPerGroup = 100;
constexpr int smallCount = 16;
constexpr int repeats = 3;

const char *const pythonScript = VRX_BENCH_SCRIPT;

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

// Best time that the h5py side reports, or a negative number on failure.
double h5pyMilliseconds(const char *mode, const char *which, const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QString::fromUtf8(pythonScript), QString::fromLatin1(mode), QString::fromLatin1(which), path,
                   QString::number(repeats)});
    if (!process.waitForStarted(30000) || !process.waitForFinished(3600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "h5py %s %s failed: %s\n", mode, which, process.readAllStandardError().constData());
        return -1;
    }
    return process.readAllStandardOutput().trimmed().toDouble();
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

// Writes the values of every dataset of `tree` into a new file with plain
// write() calls: the cost of putting the same bytes in the page cache.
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
    return ::close(fd) == 0;
}

bool benchCase(const char *which, File *(*build)(), const QString &folder, bool withPageCache)
{
    const QString ours = folder + QStringLiteral("/ours-%1.vrx").arg(QLatin1String(which));
    const QString theirs = folder + QStringLiteral("/h5py-%1.h5").arg(QLatin1String(which));
    std::unique_ptr<File> tree(build());

    // Every write, ours and the peers', makes a new file: the old one is
    // removed untimed, so no side frees or reuses its page cache in the timing.
    bool ok = true;
    const double writeMs = bestMilliseconds(
        repeats, [&] { QFile::remove(ours); },
        [&] {
            VrxFileWriter writer(tree.get(), ours);
            if (!writer.write()) {
                std::fprintf(stderr, "write failed: %s\n", qPrintable(writer.errorString));
                ok = false;
            }
        });
    const double h5pyWriteMs = h5pyMilliseconds("write", which, theirs);
    if (!ok || h5pyWriteMs < 0)
        return false;
    const QString plain = folder + QStringLiteral("/plain-%1.bin").arg(QLatin1String(which));
    double plainWriteMs = 0;
    if (withPageCache) {
        plainWriteMs = bestMilliseconds(repeats, [&] { QFile::remove(plain); },
                                        [&] { ok = writeBytes(tree.get(), plain) && ok; });
        QFile::remove(plain);
    }
    tree.reset();
    printComparison(qPrintable(QStringLiteral("VRX write (%1)").arg(QLatin1String(which))), writeMs, "h5py write",
                    h5pyWriteMs);
    if (withPageCache)
        printComparison(qPrintable(QStringLiteral("VRX write (%1)").arg(QLatin1String(which))), writeMs,
                        "values written with write()", plainWriteMs);
    std::fflush(stdout);

    const double readMs = bestMilliseconds(repeats, [&] {
        VrxFileReader reader(ours);
        if (!reader.read())
            ok = false;
        delete reader.root;
    });
    const double h5pyReadMs = h5pyMilliseconds("read", which, ours);
    if (!ok || h5pyReadMs < 0)
        return false;
    printComparison(qPrintable(QStringLiteral("VRX read (%1)").arg(QLatin1String(which))), readMs, "h5py read",
                    h5pyReadMs);
    std::fflush(stdout);
    if (withPageCache) {
        const double bytesMs = bestMilliseconds(repeats, [&] { ok = readBytes(ours) && ok; });
        printComparison(qPrintable(QStringLiteral("VRX read (%1)").arg(QLatin1String(which))), readMs,
                        "file bytes from the page cache", bytesMs);
    }
    return ok;
}

} // namespace

// With an argument "large" or "many" only that case runs.
int main(int argc, char **argv)
{
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray base = qgetenv("VRX_BENCH_DIR");
    QTemporaryDir folder(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/vrxbench-XXXXXX")
                                        : QString::fromLocal8Bit(base) + QStringLiteral("/vrxbench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot create the benchmark folder\n");
        return 1;
    }
    std::printf("(a) %d datasets of %d float64; (b) %d small datasets in %d groups\n", largeDatasets, largeCount,
                groups * datasetsPerGroup, groups);
    if (only != "many" && !benchCase("large", makeLargeTree, folder.path(), true))
        return 1;
    if (only != "large" && !benchCase("many", makeManyTree, folder.path(), false))
        return 1;
    return 0;
}
