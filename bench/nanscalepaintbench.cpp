// Painting an image of 1000 x 1000 values on unevenly spaced scales, as the
// dataset view's plot does, with and without NaN values among the scale
// values: one NaN inside the x scale and a NaN last y value. Each paint is of
// a new zoom, so that neither side reuses the picture of the paint before.
// The sides take turns; each prints its best and median wall time over
// $VRX_BENCH_REPEATS rounds (default 5) of `paintsPerRound` paints, and the
// ratio of the side with NaN values to the side without.
#include "benchtimer.h"
#include "sidebyside.h"

#include "nonuniformimage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

namespace {

constexpr int side = 1000;
constexpr int paintsPerRound = 8;
constexpr int deviceWidth = 1200;
constexpr int deviceHeight = 750;

QVector<double> unevenScale()
{
    QVector<double> scale(side);
    for (int i = 0; i < side; ++i)
        scale[i] = i + i * i / 2000.0;
    return scale;
}

// The image's whole extent, zoomed out a little more on every paint: each
// paint maps the data anew.
double paintOnce(NonUniformImage &image, QImage &device, int paint)
{
    const QRectF shown = image.rect.normalized();
    const double zoom = 1.0 + 0.01 * paint;
    device.fill(Qt::white);
    QPainter painter(&device);
    QTransform transform;
    transform.scale(deviceWidth / (shown.width() * zoom), -deviceHeight / (shown.height() * zoom));
    transform.translate(-shown.left(), -shown.bottom());
    painter.setTransform(transform);
    const double start = nowMs();
    image.paint(&painter, nullptr, nullptr);
    return nowMs() - start;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = benchRepeats(5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QVector<double> values(side * side);
    for (int k = 0; k < values.size(); ++k)
        values[k] = std::sin(k * 0.001);

    const QVector<double> xs = unevenScale();
    const QVector<double> ys = unevenScale();
    QVector<double> xsWithNan = xs;
    QVector<double> ysWithNan = ys;
    xsWithNan[side / 2] = nan;
    ysWithNan[side - 1] = nan;
    NonUniformImage plain;
    NonUniformImage withNan;
    plain.setData(xs, ys, values, -1, 1);
    withNan.setData(xsWithNan, ysWithNan, values, -1, 1);
    QImage device(deviceWidth, deviceHeight, QImage::Format_ARGB32_Premultiplied);

    std::printf("non-uniform image paint, %d x %d values on a %d x %d device: scales with NaN values against the "
                "same scales without\n",
                side, side, deviceWidth, deviceHeight);
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    std::vector<double> plainTimes, nanTimes;
    for (int round = 0; round < repeats; ++round) {
        // The sides take turns at going first.
        for (int turn = 0; turn < 2; ++turn) {
            const bool nanSide = (round + turn) % 2 == 1;
            double total = 0;
            for (int paint = 0; paint < paintsPerRound; ++paint)
                total += paintOnce(nanSide ? withNan : plain, device, round * paintsPerRound + paint);
            (nanSide ? nanTimes : plainTimes).push_back(total / paintsPerRound);
        }
    }
    std::printf("wall ms per paint: with NaN best %8.2f median %8.2f | without best %8.2f median %8.2f | "
                "ratio best %.2f median %.2f\n",
                best(nanTimes), median(nanTimes), best(plainTimes), median(plainTimes),
                best(nanTimes) / best(plainTimes), median(nanTimes) / median(plainTimes));
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
