#include "uniformimage.h"

#include "colormap.h"
#include "hugepages.h"
#include "parallelparts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr QRgb transparentWhite = 0x00FFFFFF;

// From this many values on an image is stored as indices into its colours.
constexpr qint64 indexedImageThreshold = qint64(1) << 20;

// Enough rows that the work outweighs starting threads: about 64k values.
int parallelRowThreshold(int columns)
{
    return std::max(2, (1 << 16) / std::max(columns, 1));
}

// Half the spacing of a scale; a single value gets a cell one unit wide.
double halfStep(const QVector<double> &scale)
{
    return scale.size() > 1 ? (scale[1] - scale[0]) / 2 : 0.5;
}

} // namespace

UniformImage::UniformImage(QGraphicsItem *parent)
    : QGraphicsObject(parent), colorMap(createDefaultImageColorMap(this))
{
}

void UniformImage::setData(const QVector<double> &xs, const QVector<double> &ys, const QVector<double> &values,
                           double min, double max)
{
    const int ny = ys.size();
    if (values.size() < qint64(xs.size()) * ny) {
        setRows(xs, {}, RowReader(), min, max);
        return;
    }
    setRows(
        xs, ys,
        [&](int row, double *out) {
            for (int i = 0; i < xs.size(); ++i)
                out[i] = values[i * ny + row];
        },
        min, max);
}

void UniformImage::setRows(const QVector<double> &xs, const QVector<double> &ys, const RowReader &readRow,
                           double min, double max)
{
    const int nx = xs.size();
    const int ny = ys.size();
    screenImage = QImage();
    // Nothing to show for an empty scale or too few values.
    if (nx == 0 || ny == 0) {
        image = QImage();
        rect = QRectF();
        clipRect = QRectF();
        return;
    }
    const QVector<QRgb> colors = ColorMap::lookupTable(colorMap);
    // A large image keeps one byte per value, an index into the map's
    // colours with transparent white after them: a quarter of the memory to
    // fill, and the same colour for every pixel.
    const bool indexed = qint64(nx) * ny >= indexedImageThreshold && colors.size() < 256;
    image = QImage(nx, ny, indexed ? QImage::Format_Indexed8 : QImage::Format_ARGB32);
    if (indexed)
        image.setColorTable(QVector<QRgb>(colors) << transparentWhite);
    adviseHugePages(reinterpret_cast<char *>(image.bits()), image.sizeInBytes());
    uchar *const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int tableSize = colors.size();
    // Rows in parts, one to each thread, each row read and coloured in order.
    runInParts(ny, parallelRowThreshold(nx), [&](int firstRow, int endRow) {
        std::vector<double> row(size_t(nx), 0.0);
        for (int j = firstRow; j < endRow; ++j) {
            readRow(j, row.data());
            uchar *const line = bits + j * bytesPerLine;
            if (indexed) {
                for (int i = 0; i < nx; ++i) {
                    const double v = row[size_t(i)];
                    line[i] = uchar(std::isfinite(v) ? ColorMap::lookupIndex(tableSize, (v - min) / (max - min))
                                                     : tableSize);
                }
            } else {
                auto *const pixels = reinterpret_cast<QRgb *>(line);
                for (int i = 0; i < nx; ++i) {
                    const double v = row[size_t(i)];
                    pixels[i] = std::isfinite(v) ? ColorMap::lookup(colors, (v - min) / (max - min))
                                                 : transparentWhite;
                }
            }
        }
    });
    const double hx = halfStep(xs);
    const double hy = halfStep(ys);
    rect = QRectF(QPointF(xs[0] - hx, ys[0] - hy), QPointF(xs[nx - 1] + hx, ys[ny - 1] + hy));
    clipRect = QRectF(QPointF(xs[0], ys[0]), QPointF(xs[nx - 1], ys[ny - 1])).normalized();
    // A single scale value has no edge cells to cut.
    if (nx == 1) {
        clipRect.setLeft(std::min(rect.left(), rect.right()));
        clipRect.setRight(std::max(rect.left(), rect.right()));
    }
    if (ny == 1) {
        clipRect.setTop(std::min(rect.top(), rect.bottom()));
        clipRect.setBottom(std::max(rect.top(), rect.bottom()));
    }
}

QRectF UniformImage::boundingRect() const
{
    return rect;
}

void UniformImage::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->save();
    painter->setClipRect(clipRect);
    const QTransform toDevice = painter->transform();
    if (toDevice.type() <= QTransform::TxScale && !image.isNull()) {
        const QRect area = toDevice.mapRect(rect).toAlignedRect() & QRect(QPoint(), deviceSize(painter));
        if (screenImage.isNull() || toDevice != screenTransform || area != screenArea)
            sampleForScreen(toDevice, area);
        painter->resetTransform();
        painter->drawImage(screenArea.topLeft(), screenImage);
    } else {
        painter->drawImage(rect, image);
    }
    painter->restore();
}

QSize UniformImage::deviceSize(const QPainter *painter)
{
    const QPaintDevice *device = painter->device();
    return QSize(device->width(), device->height());
}

// Each device pixel takes the value pixel under its centre, as the painter's
// unsmoothed scaling does; done once per change of transform or data, the
// image of millions of values costs a paint no more than the screen's pixels.
void UniformImage::sampleForScreen(const QTransform &toDevice, const QRect &area)
{
    screenTransform = toDevice;
    screenArea = area;
    screenImage = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    screenImage.fill(Qt::transparent);
    // Device to image pixel coordinates, sampled at pixel centres in 16.16
    // fixed point as the painter samples a scaled image, so that cell edges
    // fall on the same pixels.
    const QTransform imageToData(rect.width() / image.width(), 0, 0, rect.height() / image.height(), rect.left(),
                                 rect.top());
    const QTransform toImage = (imageToData * toDevice).inverted();
    constexpr double fixedOne = 65536;
    const auto sample = [](double position) { return qRound(position * fixedOne) >> 16; };
    QVector<int> columnOf(area.width());
    for (int px = 0; px < area.width(); ++px)
        columnOf[px] = sample(toImage.m11() * (area.left() + px + 0.5) + toImage.dx());
    // Indexed pixels look their colour up in the premultiplied table.
    QVector<QRgb> table = image.colorTable();
    for (QRgb &color : table)
        color = qPremultiply(color);
    const bool indexed = image.format() == QImage::Format_Indexed8;
    for (int py = 0; py < area.height(); ++py) {
        const int row = sample(toImage.m22() * (area.top() + py + 0.5) + toImage.dy());
        if (row < 0 || row >= image.height())
            continue;
        const uchar *source = image.constScanLine(row);
        QRgb *target = reinterpret_cast<QRgb *>(screenImage.scanLine(py));
        for (int px = 0; px < area.width(); ++px) {
            const int column = columnOf[px];
            if (column < 0 || column >= image.width())
                continue;
            target[px] = indexed ? table[source[column]]
                                 : qPremultiply(reinterpret_cast<const QRgb *>(source)[column]);
        }
    }
}
