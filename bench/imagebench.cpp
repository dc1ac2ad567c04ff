// Colouring an image of 1000 x 1000 and of 4000 x 4000 values: the uniform
// image's setData with the dataset view's viridis map against pyqtgraph's
// ImageItem (setImage and render) with a 256-entry viridis lookup table, what
// a user would draw such an image with. The sides take turns; each prints
// its best and median wall and CPU time over $VRX_BENCH_REPEATS runs (default 5).
#include "benchtimer.h"
#include "sidebyside.h"

#include "colormap.h"
#include "uniformimage.h"

#include <QApplication>
#include <QProcess>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const char *const peerScript = PYQTGRAPH_IMAGE_SCRIPT;

struct Times
{
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Entry i is placed at key i / 255, so a 256-entry table spans keys 0 to 1.
ColorMap *viridisMap(QObject *parent)
{
    auto *map = new ColorMap(parent);
    const QVector<QColor> &colors = viridisColors();
    for (int i = 0; i < colors.size(); ++i)
        map->setKeyValueAt(i / 255.0, colors[i]);
    return map;
}

// The script gets the side length and must print exactly two fields, the wall and CPU
// milliseconds; anything else counts as a failure.
bool runPeer(int side, Times *times)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(peerScript), QString::number(side)});
    if (!process.waitForStarted(30000) || !process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "pyqtgraph side failed\n");
        return false;
    }
    // simplified collapses surrounding and repeated whitespace, so a trailing newline does not add
    // an empty field.
    const QList<QByteArray> fields = process.readAllStandardOutput().simplified().split(' ');
    if (fields.size() != 2) {
        std::fprintf(stderr, "pyqtgraph side gave no timing\n");
        return false;
    }
    times->wall.push_back(fields[0].toDouble());
    times->cpu.push_back(fields[1].toDouble());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PYQTGRAPH_QT_LIB", "PyQt5");
    QApplication app(argc, argv);
    const int repeats = benchRepeats(5);
    std::printf("image colouring: UniformImage::setData against pyqtgraph 0.13 ImageItem with a viridis lookup table\n");
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    for (int side : {1000, 4000}) {
        // For 4000 the image has 16,000,000 values; xs serves as both axes, with unit steps from
        // 0.
        QVector<double> xs(side), values(side * side);
        for (int i = 0; i < side; ++i)
            xs[i] = i;
        for (int k = 0; k < values.size(); ++k)
            values[k] = std::sin(k * 0.001);
        // One image per size, so every timed run calls setData again on the same object.
        UniformImage image;
        // Parented to the image, so the map is deleted along with it.
        image.colorMap = viridisMap(&image);
        Times ours, theirs;
        for (int run = 0; run < repeats; ++run) {
            const auto runOurs = [&] {
                const double wall = nowMs(CLOCK_MONOTONIC), cpu = nowMs(CLOCK_PROCESS_CPUTIME_ID);
                // The range -1 to 1 covers every value the sine can take, so no value falls
                // outside the map.
                image.setData(xs, xs, values, -1, 1);
                ours.wall.push_back(nowMs(CLOCK_MONOTONIC) - wall);
                ours.cpu.push_back(nowMs(CLOCK_PROCESS_CPUTIME_ID) - cpu);
                return true;
            };
            // The sides take turns at going first.
            const bool ok = run % 2 == 0 ? runOurs() && runPeer(side, &theirs) : runPeer(side, &theirs) && runOurs();
            if (!ok)
                return 1;
        }
        std::printf("%d x %d values\n", side, side);
        // Ratios above 1 mean our side took longer.
        std::printf("  wall ms: ours best %8.2f median %8.2f | pyqtgraph best %8.2f median %8.2f | ratio best %.2f "
                    "median %.2f\n",
                    best(ours.wall), median(ours.wall), best(theirs.wall), median(theirs.wall),
                    best(ours.wall) / best(theirs.wall), median(ours.wall) / median(theirs.wall));
        std::printf("  CPU ms:  ours best %8.2f median %8.2f | pyqtgraph best %8.2f median %8.2f | ratio best %.2f "
                    "median %.2f\n",
                    best(ours.cpu), median(ours.cpu), best(theirs.cpu), median(theirs.cpu),
                    best(ours.cpu) / best(theirs.cpu), median(ours.cpu) / median(theirs.cpu));
    }
    // Compared with the start figure, it shows whether the load changed during the runs.
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
