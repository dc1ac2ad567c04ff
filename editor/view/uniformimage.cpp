#include "uniformimage.h"

#include "colormap.h"

#include <QPainter>

#include <algorithm>

namespace {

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
    if (values.size() < qint64(xs.size()) * ys.size()) {
        setRows(xs, {}, ImageRowReader(), min, max);
        return;
    }
    setRows(xs, ys, columnMajorRows(values, xs.size(), ys.size()), min, max);
}

void UniformImage::setRows(const QVector<double> &xs, const QVector<double> &ys, const ImageRowReader &readRow,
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
    image = colorValues(nx, ny, readRow, ColorMap::lookupTable(colorMap), min, max);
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
        const QRect area = visibleDeviceArea(painter, rect);
        if (screenImage.isNull() || toDevice != screenTransform || area != screenArea)
            sampleForScreen(toDevice, area);
        painter->resetTransform();
        painter->drawImage(screenArea.topLeft(), screenImage);
    } else {
        painter->drawImage(rect, image);
    }
    painter->restore();
}

// Each device pixel takes the value pixel under its centre, as the painter's
// unsmoothed scaling does; done once per change of transform or data, the
// image of millions of values costs a paint no more than the screen's pixels.
void UniformImage::sampleForScreen(const QTransform &toDevice, const QRect &area)
{
    // The old copy goes first: two at once would raise the peak memory.
    screenImage = QImage();
    screenTransform = toDevice;
    screenArea = area;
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
    QVector<int> rowOf(area.height());
    for (int py = 0; py < area.height(); ++py)
        rowOf[py] = sample(toImage.m22() * (area.top() + py + 0.5) + toImage.dy());
    screenImage = pickPixels(image, columnOf, rowOf);
}
