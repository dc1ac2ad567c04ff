#include "uniformimage.h"

#include "colormap.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr QRgb transparentWhite = 0x00FFFFFF;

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
    const int nx = xs.size();
    const int ny = ys.size();
    // Nothing to show for an empty scale or too few values.
    if (nx == 0 || ny == 0 || values.size() < qint64(nx) * ny) {
        image = QImage();
        rect = QRectF();
        clipRect = QRectF();
        return;
    }
    image = QImage(nx, ny, QImage::Format_ARGB32);
    const QVector<QRgb> colors = ColorMap::lookupTable(colorMap);
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            const double v = values[i * ny + j];
            image.setPixel(i, j, std::isfinite(v) ? ColorMap::lookup(colors, (v - min) / (max - min))
                                                  : transparentWhite);
        }
    }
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
    painter->drawImage(rect, image);
    painter->restore();
}
