// The dataset view's plot of large data against pyqtgraph's plot widget, the
// library such users reach for, each at 1200 x 750 under the offscreen
// platform: (a) a curve of 10,000,000 float64 values against a time scale,
// pyqtgraph with peak downsampling and clip to view; (b) a 20000 x 2000
// float32 image coloured through a 256-entry viridis table, pyqtgraph's
// ImageItem with that table as its lookup table; (c) a 2000 x 3000 float64
// image whose columns have an unevenly spaced scale, against pyqtgraph's
// ImageItem and against our own image of the same values without the scale,
// which is evenly spaced. Each side runs in a process
// of its own, the two taking turns; each run reports the wall and CPU time of
// the first picture and of the repaint after a resize to 1400 x 800, and its
// peak memory growth over the data it was given. $VRX_BENCH_REPEATS sets the
// number of runs per side (default 3); arguments name the cases to run
// (curve, image, scaled-image), none runs all.
#include "benchtimer.h"
#include "sidebyside.h"
#include "stepconditions.h"

#include "dataset.h"
#include "datasetview.h"

#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QVector>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr int curvePoints = 10000000;
constexpr double curveStep = 1e-3;
constexpr int imageRows = 2000;
constexpr int imageColumns = 20000;
constexpr int scaledRows = 2000;
constexpr int scaledColumns = 3000;
constexpr int defaultRepeats = 3;
const char *const peerScript = PYQTGRAPH_BENCH_SCRIPT;

struct Clock
{
    double wall;
    double cpu;
};

Clock now()
{
    timespec wall{}, cpu{};
    clock_gettime(CLOCK_MONOTONIC, &wall);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return {wall.tv_sec * 1e3 + wall.tv_nsec / 1e6, cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6};
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The same values as the peer script makes: a sine with a spike every 9973 points.
void makeCurve(Dataset *time, Dataset *values)
{
    auto *t = reinterpret_cast<double *>(time->data.data());
    auto *v = reinterpret_cast<double *>(values->data.data());
    for (int i = 0; i < curvePoints; ++i) {
        t[i] = i * curveStep;
        v[i] = std::sin(i * 0.001) + (i % 9973 == 0 ? 5.0 : 0.0);
    }
    time->updateStatistics();
    values->updateStatistics();
}

void makeImage(Dataset *image)
{
    auto *v = reinterpret_cast<float *>(image->data.data());
    for (int row = 0; row < imageRows; ++row) {
        for (int column = 0; column < imageColumns; ++column)
            v[qint64(row) * imageColumns + column] = std::sin(row * 0.01f) * std::cos(column * 0.001f);
    }
    image->updateStatistics();
}

// The same values and scale as the peer script makes; the scale's steps grow
// from 1 to 3, so that the image cannot take the evenly spaced path.
void makeScaledImage(Dataset *image, Dataset *scale)
{
    auto *v = reinterpret_cast<double *>(image->data.data());
    for (int row = 0; row < scaledRows; ++row) {
        for (int column = 0; column < scaledColumns; ++column)
            v[qint64(row) * scaledColumns + column] = std::sin(row * 0.01) * std::cos(column * 0.001);
    }
    image->updateStatistics();
    auto *x = reinterpret_cast<double *>(scale->data.data());
    for (int column = 0; column < scaledColumns; ++column)
        x[column] = column + double(column) * column / scaledColumns;
    scale->updateStatistics();
}

// One run of our side in this process; prints what the peer script prints.
int runOurs(const char *kind, int argc, char **argv)
{
    QApplication app(argc, argv);
    DatasetView view;
    view.resize(1200, 750);
    view.show();
    view.setShowPlot(true);
    app.processEvents();
    view.repaint();

    const bool curve = std::strcmp(kind, "curve") == 0;
    const bool scaled = std::strcmp(kind, "scaled-image") == 0;
    const bool unscaled = std::strcmp(kind, "unscaled-image") == 0;
    const bool float64Image = scaled || unscaled;
    Dataset time(QStringLiteral("time"), Dataset::Float64,
                 {curve ? curvePoints : float64Image ? scaledColumns : 0});
    Dataset data(QStringLiteral("values"), curve || float64Image ? Dataset::Float64 : Dataset::Float32,
                 curve          ? QVector<int>{curvePoints}
                 : float64Image ? QVector<int>{scaledRows, scaledColumns}
                                : QVector<int>{imageRows, imageColumns});
    if (curve) {
        makeCurve(&time, &data);
        time.isScale = true;
        time.unit = QStringLiteral("s");
        data.scales[0] = &time;
    } else if (float64Image) {
        makeScaledImage(&data, &time);
        time.isScale = true;
        if (scaled)
            data.scales[1] = &time;
    } else {
        makeImage(&data);
    }
    app.processEvents();
    const long before = peakKiB();

    const Clock start = now();
    view.setDataset(&data);
    app.processEvents();
    view.repaint();
    const Clock first = now();

    view.resize(1400, 800);
    app.processEvents();
    view.repaint();
    const Clock repainted = now();

    std::printf("%.3f %.3f %.3f %.3f %ld\n", first.wall - start.wall, first.cpu - start.cpu,
                repainted.wall - first.wall, repainted.cpu - first.cpu, peakKiB() - before);
    return 0;
}

struct Sample
{
    double firstWall = 0, firstCpu = 0, repaintWall = 0, repaintCpu = 0;
    double growthMiB = 0;
};

bool runSide(const QString &program, const QStringList &arguments, Sample *sample)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(30000) || !process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(arguments.join(' ')));
        return false;
    }
    const QList<QByteArray> fields = process.readAllStandardOutput().simplified().split(' ');
    if (fields.size() != 5) {
        std::fprintf(stderr, "%s gave no timing\n", qPrintable(program));
        return false;
    }
    *sample = {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble(),
               fields[4].toDouble() / 1024};
    return true;
}

struct Series
{
    std::vector<double> firstWall, firstCpu, repaintWall, repaintCpu, growth;
    void add(const Sample &s)
    {
        firstWall.push_back(s.firstWall);
        firstCpu.push_back(s.firstCpu);
        repaintWall.push_back(s.repaintWall);
        repaintCpu.push_back(s.repaintCpu);
        growth.push_back(s.growthMiB);
    }
};

// A goal of 0 is none.
void printRow(const char *what, const std::vector<double> &ours, const char *peer,
              const std::vector<double> &theirs, double goal)
{
    std::printf("  %-26s ours best %9.1f median %9.1f | %s best %9.1f median %9.1f | ratio best %.2f median %.2f",
                what, best(ours), median(ours), peer, best(theirs), median(theirs), best(ours) / best(theirs),
                median(ours) / median(theirs));
    if (goal > 0)
        std::printf(" (goal <= %.1f)", goal);
    std::printf("\n");
}

void printSeries(const Series &ours, const char *peer, const Series &theirs, double firstGoal, double repaintGoal,
                 double growthGoal)
{
    printRow("first picture, wall ms", ours.firstWall, peer, theirs.firstWall, firstGoal);
    printRow("first picture, CPU ms", ours.firstCpu, peer, theirs.firstCpu, firstGoal);
    printRow("repaint after resize, wall", ours.repaintWall, peer, theirs.repaintWall, repaintGoal);
    printRow("repaint after resize, CPU", ours.repaintCpu, peer, theirs.repaintCpu, repaintGoal);
    printRow("peak memory growth, MiB", ours.growth, peer, theirs.growth, growthGoal);
}

struct Case
{
    const char *kind;
    const char *title;
    // Goals on the ratios to pyqtgraph; 0 for none.
    double firstGoal;
    double repaintGoal;
    double growthGoal;
    // Our own run of other data this case is also held against, if any, and
    // the goal on the ratio of the first picture to it.
    const char *ourReference;
    double referenceFirstGoal;
    // Size of the dataset shown, for the goal on memory growth; 0 for none.
    double dataMiB;
    // Goal on the repaint after the resize, in ms; 0 for none.
    double repaintLimitMs;
};

const double scaledDataMiB = double(scaledRows) * scaledColumns * sizeof(double) / (1 << 20);

const Case cases[] = {
    {"curve", "(a) curve of 10M float64 values and its time scale; peer: peak downsampling, clip to view", 0.5, 1.0,
     1.0, nullptr, 0, 0, 0},
    {"image", "(b) image 20000x2000 float32, 256-entry viridis table; peer: ImageItem with that lookup table", 1.0,
     1.0, 1.0, nullptr, 0, 0, 0},
    {"scaled-image",
     "(c) image 2000x3000 float64 with an unevenly spaced column scale; peers: ImageItem with the same values, and "
     "our image of them without the scale",
     0, 0, 0, "unscaled-image", 1.0, scaledDataMiB, 100},
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PYQTGRAPH_QT_LIB", "PyQt5");
    if (argc == 3 && std::strcmp(argv[1], "--ours") == 0)
        return runOurs(argv[2], argc, argv);
    // Arguments name the cases to run; none runs all.
    const auto wanted = [&](const char *kind) {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], kind) == 0)
                return true;
        }
        return argc == 1;
    };

    const int runs = benchRepeats(defaultRepeats);
    const QString self = QString::fromLocal8Bit(argv[0]);
    std::printf("dataset view plot against pyqtgraph 0.13 (PlotWidget, 1200x750, offscreen), %d runs per side\n",
                runs);
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    for (const Case &c : cases) {
        if (!wanted(c.kind))
            continue;
        Series ours, theirs, reference;
        for (int run = 0; run < runs; ++run) {
            Sample ourSample, theirSample, referenceSample;
            const auto runOurSide = [&] {
                return runSide(self, {QStringLiteral("--ours"), QString::fromLatin1(c.kind)}, &ourSample);
            };
            const auto runTheirSide = [&] {
                return runSide(QStringLiteral("/usr/bin/python3"),
                               {QString::fromUtf8(peerScript), QString::fromLatin1(c.kind)}, &theirSample);
            };
            const auto runReference = [&] {
                return !c.ourReference
                    || runSide(self, {QStringLiteral("--ours"), QString::fromLatin1(c.ourReference)},
                               &referenceSample);
            };
            // The sides take turns at going first.
            const bool ok = run % 2 == 0 ? runOurSide() && runReference() && runTheirSide()
                                         : runTheirSide() && runReference() && runOurSide();
            if (!ok)
                return 1;
            ours.add(ourSample);
            theirs.add(theirSample);
            if (c.ourReference)
                reference.add(referenceSample);
        }
        std::printf("%s\n", c.title);
        printSeries(ours, "pyqtgraph", theirs, c.firstGoal, c.repaintGoal, c.growthGoal);
        if (c.ourReference) {
            std::printf(" against our image of the same values without the scale:\n");
            printSeries(ours, "uniform", reference, c.referenceFirstGoal, 0, 0);
        }
        if (c.dataMiB > 0) {
            std::printf("  peak memory growth / dataset size: best %.2f median %.2f (goal <= 2.0)\n",
                        best(ours.growth) / c.dataMiB, median(ours.growth) / c.dataMiB);
        }
        if (c.repaintLimitMs > 0) {
            std::printf("  repaint after resize, wall ms: best %.1f median %.1f (goal <= %.0f)\n",
                        best(ours.repaintWall), median(ours.repaintWall), c.repaintLimitMs);
        }
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
