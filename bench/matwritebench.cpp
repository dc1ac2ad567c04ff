/*
 * Times our MAT 5 writer against scipy.io.savemat, run by a Python script, on trees of datasets
 * built in memory. For each case, benchCase builds the tree once. Three sides then take turns
 * through takeTurns: our MatFileWriter writing that tree, and the script in its plain mode and its
 * sync mode, each side writing its own file in the run folder. Our side's median goes back to
 * main, which keeps the medians of the small cases to print a time per variable. BenchRun decides
 * the folder, the repeats and which cases run.
 */
#include "dataset.h"
#include "file.h"
#include "matfilewriter.h"
#include "sidebyside.h"
#include "stepconditions.h"

#include <QFile>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <vector>

// Our MAT 5 writer against scipy.io.savemat on the same variables: four large
// arrays, and many small variables at three counts to show that the time
// grows with the count and no faster. Each side writes a new file after the
// same untimed settling (see stepconditions.h), taking turns. Our saves end
// with the file and its folder on disk, so scipy runs twice: as a user
// calls it, and followed by the same syncs. $VRX_BENCH_DIR sets the folder
// (about 1.5 GB), $VRX_BENCH_REPEATS the runs per side.

namespace {

constexpr int largeArrays = 4;
// 4080 x 4000 doubles are 130,560,000 bytes per array, so the four arrays come to 522,240,000
// bytes, the 498 MiB in the case label.
constexpr int largeRows = 4080;
constexpr int largeColumns = 4000;
constexpr int smallCount = 10;
constexpr int defaultRepeats = 3;
// 3 << 29 is 1,610,612,736 bytes and 1 << 28 below is 268,435,456. A case hands its figure both to
// settleSystem before our write and to the script, so every side settles with the same amount.
constexpr qint64 largeWarmBytes = qint64(3) << 29;
constexpr qint64 smallWarmBytes = qint64(1) << 28;

const char *const scipyScript = VRX_BENCH_SCRIPT;

File *makeLargeTree(int arrays)
{
    auto *root = new File;
    for (int a = 0; a < arrays; ++a) {
        // Values are the flat index times a + 1, so no two arrays hold the same data.
        auto *dataset = new Dataset(QStringLiteral("a%1").arg(a), Dataset::Float64, {largeRows, largeColumns});
        auto *values = reinterpret_cast<double *>(dataset->data.data());
        for (qint64 k = 0; k < qint64(largeRows) * largeColumns; ++k)
            values[k] = double(k) * (a + 1);
        root->addChild(dataset);
    }
    return root;
}

File *makeSmallTree(int variables)
{
    auto *root = new File;
    for (int v = 0; v < variables; ++v) {
        // Names are zero-padded to six digits, so v42 becomes v000042 and up to 999,999 variables
        // sort by name in the order they were made.
        auto *dataset = new Dataset(QStringLiteral("v%1").arg(v, 6, 10, QLatin1Char('0')), Dataset::Float64,
                                    {smallCount});
        auto *values = reinterpret_cast<double *>(dataset->data.data());
        for (int k = 0; k < smallCount; ++k)
            values[k] = k + v;
        root->addChild(dataset);
    }
    return root;
}

bool scipyStep(const char *which, int variables, const QString &path, qint64 warmBytes, const char *mode,
               StepSample *sample)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QString::fromUtf8(scipyScript), QString::fromLatin1(which), QString::number(variables), path,
                   QString::number(warmBytes), QString::fromLatin1(mode)});
    // The script gets 30 s to start and an hour to finish. A timeout, a crash or a non-zero exit
    // fails the step and prints what the script wrote to stderr.
    if (!process.waitForStarted(30000) || !process.waitForFinished(3600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "scipy %s failed: %s\n", which, process.readAllStandardError().constData());
        return false;
    }
    bool ok = false;
    // The sample's time is the figure the script prints on stdout, so it is whatever the script
    // measured, not the life of the process. Output that is not a number fails the step.
    sample->milliseconds = process.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok;
}

struct Case
{
    const char *which;
    const char *what;
    int variables;
    File *(*build)(int);
    qint64 warmBytes;
};

bool benchCase(const Case &bench, const QString &folder, int repeats, double *ourMedian)
{
    const QString ours = folder + QStringLiteral("/ours.mat");
    const QString theirs = folder + QStringLiteral("/scipy.mat");
    // Built once, outside every timed step, and shared by all turns of our side; unique_ptr frees
    // it on every return path.
    std::unique_ptr<File> tree(bench.build(bench.variables));
    std::vector<Side> sides;
    sides.push_back({"MAT write (ours)", [&](StepSample *sample) {
                         // Removing the old file first makes each turn write a new file. Only the
                         // writer's construction and its write fall inside timeStep.
                         QFile::remove(ours);
                         settleSystem(bench.warmBytes);
                         bool ok = false;
                         *sample = timeStep([&] {
                             MatFileWriter writer(tree.get(), ours, MAT_FT_MAT5);
                             ok = writer.write();
                             if (!ok)
                                 std::fprintf(stderr, "write failed: %s\n", qPrintable(writer.errorString));
                         });
                         return ok;
                     }, {}});
    sides.push_back({"scipy.io.savemat", [&](StepSample *sample) {
                         return scipyStep(bench.which, bench.variables, theirs, bench.warmBytes, "plain", sample);
                     }, {}});
    sides.push_back({"savemat + fsync", [&](StepSample *sample) {
                         return scipyStep(bench.which, bench.variables, theirs, bench.warmBytes, "sync", sample);
                     }, {}});
    std::printf("%s\n", bench.what);
    const bool done = takeTurns("write", sides, repeats);
    QFile::remove(ours);
    QFile::remove(theirs);
    if (!done)
        return false;
    for (const Side &side : sides)
        printSide(side);
    compare(QString::fromLatin1(bench.what), sides[0], sides[1], "<= 1.00");
    // Our side is set against each scipy side in turn: first the plain savemat, then the run that
    // also syncs.
    compare(QString::fromLatin1(bench.what), sides[0], sides[2], "<= 1.00 (both durable)");
    *ourMedian = sides[0].samples.medianMilliseconds();
    std::fflush(stdout);
    return true;
}

} // namespace

// With an argument "large" or "small" only that case runs.
int main(int argc, char **argv)
{
    const BenchRun run(argc, argv, "matwritebench", defaultRepeats);
    if (!run.isReady())
        return 1;
    std::printf("%s\nload average at start: %s; %d runs per side\n", qPrintable(describeSystem()),
                qPrintable(loadAverage()), run.repeats);
    const Case cases[] = {
        {"large", "MAT 5 write, 4 arrays of 4080 x 4000 doubles (498 MiB)", largeArrays, makeLargeTree,
         largeWarmBytes},
        {"small", "MAT 5 write, 20,000 variables of 10 doubles", 20000, makeSmallTree, smallWarmBytes},
        {"small", "MAT 5 write, 50,000 variables of 10 doubles", 50000, makeSmallTree, smallWarmBytes},
        {"small", "MAT 5 write, 100,000 variables of 10 doubles", 100000, makeSmallTree, smallWarmBytes},
    };
    std::vector<std::pair<int, double>> smallMedians;
    for (const Case &bench : cases) {
        if (!run.wants(bench.which))
            continue;
        double median = 0;
        if (!benchCase(bench, run.folder(), run.repeats, &median))
            return 1;
        // Only the small cases feed the per-variable lines. A median of 400 ms at 20,000
        // variables, for example, prints 20.00 us per variable.
        if (QByteArray(bench.which) == "small")
            smallMedians.emplace_back(bench.variables, median);
    }
    // Linear means the same time per variable at every count.
    for (const auto &[variables, median] : smallMedians)
        std::printf("ours, %6d variables: median %.1f ms, %.2f us per variable\n", variables, median,
                    median * 1000 / variables);
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
