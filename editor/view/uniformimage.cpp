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
    image = QImage(nx, ny, QImage::Format_ARGB32);
    adviseHugePages(reinterpret_cast<char *>(image.bits()), image.sizeInBytes());
    const QVector<QRgb> colors = ColorMap::lookupTable(colorMap);
    uchar *const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    // Rows in parts, one to each thread, each row read and coloured in order.
    runInParts(ny, parallelRowThreshold(nx), [&](int firstRow, int endRow) {
        std::vector<double> row(size_t(nx), 0.0);
        for (int j = firstRow; j < endRow; ++j) {
            readRow(j, row.data());
            auto *pixels = reinterpret_cast<QRgb *>(bits + j * bytesPerLine);
            for (int i = 0; i < nx; ++i) {
                const double v = row[size_t(i)];
                pixels[i] = std::isfinite(v) ? ColorMap::lookup(colors, (v - min) / (max - min)) : transparentWhite;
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
    const QTransform toData = toDevice.inverted();
    const double columnsPerUnit = image.width() / rect.width();
    const double rowsPerUnit = image.height() / rect.height();
    QVector<int> columnOf(area.width());
    for (int px = 0; px < area.width(); ++px) {
        const double x = toData.map(QPointF(area.left() + px + 0.5, 0)).x();
        columnOf[px] = int(std::floor((x - rect.left()) * columnsPerUnit));
    }
    for (int py = 0; py < area.height(); ++py) {
        const double y = toData.map(QPointF(0, area.top() + py + 0.5)).y();
        const int row = int(std::floor((y - rect.top()) * rowsPerUnit));
        if (row < 0 || row >= image.height())
            continue;
        const QRgb *source = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        QRgb *target = reinterpret_cast<QRgb *>(screenImage.scanLine(py));
        for (int px = 0; px < area.width(); ++px) {
            const int column = columnOf[px];
            if (column >= 0 && column < image.width())
                target[px] = qPremultiply(source[column]);
        }
    }
}
