#include "nonuniformimage.h"

#include "colormap.h"

#include <QPainter>

#include <cmath>

namespace {

// n + 1 edges of the n cells of a scale.
QVector<double> cellEdges(const QVector<double> &scale)
{
    const int n = scale.size();
    QVector<double> edges(n + 1);
    edges[0] = scale[0];
    for (int i = 1; i < n; ++i)
        edges[i] = (scale[i - 1] + scale[i]) / 2;
    edges[n] = scale[n - 1];
    return edges;
}

} // namespace

NonUniformImage::NonUniformImage(QGraphicsItem *parent)
    : QGraphicsObject(parent), colorMap(createDefaultImageColorMap(this))
{
}

void NonUniformImage::setData(const QVector<double> &xs, const QVector<double> &ys,
                              const QVector<double> &values, double min, double max)
{
    const int nx = xs.size();
    const int ny = ys.size();
    picture = QPicture();
    // Nothing to show for an empty scale or too few values.
    if (nx == 0 || ny == 0 || values.size() < qint64(nx) * ny) {
        rect = QRectF();
        return;
    }
    const QVector<double> xEdges = cellEdges(xs);
    const QVector<double> yEdges = cellEdges(ys);
    const QVector<QRgb> colors = ColorMap::lookupTable(colorMap);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            const double v = values[i * ny + j];
            if (!std::isfinite(v))
                continue;
            painter.setBrush(QColor::fromRgba(ColorMap::lookup(colors, (v - min) / (max - min))));
            painter.drawRect(
                QRectF(QPointF(xEdges[i], yEdges[j]), QPointF(xEdges[i + 1], yEdges[j + 1])).normalized());
        }
    }
    painter.end();
    rect = QRectF(QPointF(xs[0], ys[0]), QPointF(xs[nx - 1], ys[ny - 1]));
}

QRectF NonUniformImage::boundingRect() const
{
    return rect;
}

void NonUniformImage::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->drawPicture(0, 0, picture);
}
