// Colouring a 1000 x 1000 image: the uniform image's table of the map's
// lookup steps against one interpolation per value.
#include "benchtimer.h"

#include "colormap.h"
#include "uniformimage.h"

#include <QImage>
#include <QVector>

#include <cmath>

namespace {

constexpr int side = 1000;
constexpr int repeats = 3;

QVector<double> scale()
{
    QVector<double> values(side);
    for (int i = 0; i < side; ++i)
        values[i] = i;
    return values;
}

} // namespace

int main()
{
    const QVector<double> xs = scale();
    const QVector<double> ys = scale();
    QVector<double> values(side * side);
    for (int k = 0; k < values.size(); ++k)
        values[k] = std::sin(k * 0.001);

    UniformImage image;
    const double ours = bestMilliseconds(repeats, [&] { image.setData(xs, ys, values, -1, 1); });

    QImage peerImage(side, side, QImage::Format_ARGB32);
    const double theirs = bestMilliseconds(repeats, [&] {
        for (int i = 0; i < side; ++i) {
            for (int j = 0; j < side; ++j)
                peerImage.setPixel(i, j, ColorMap::colorAt(image.colorMap, (values[i * side + j] + 1) / 2).rgba());
        }
    });

    if (peerImage != image.image) {
        std::printf("image bench: the two images differ\n");
        return 1;
    }
    printComparison("uniform image 1000x1000, lookup table", ours, "colour interpolated per value", theirs);
    return 0;
}
