#include "plotcurveitem.h"

#include "viewbox.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

constexpr double minimumMarkerSpacing = 8;
constexpr int markerSize = 5;

bool isFinite(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

const ViewBox *enclosingViewBox(const QGraphicsItem *item)
{
    for (QGraphicsItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (auto *box = qobject_cast<const ViewBox *>(ancestor->toGraphicsObject()))
            return box;
    }
    return nullptr;
}

} // namespace

PlotCurveItem::PlotCurveItem(QGraphicsItem *parent) : QGraphicsObject(parent), pen(Qt::blue)
{
    pen.setCosmetic(true);
    pen.setWidthF(0.9);
}

void PlotCurveItem::setData(const QVector<QPointF> &points)
{
    this->points = points;
    path = QPainterPath();
    bounds = QRectF();
    bool first = true;
    double left = 0, right = 0, top = 0, bottom = 0;
    for (const QPointF &point : points) {
        if (!isFinite(point))
            continue;
        if (first) {
            path.moveTo(point);
            left = right = point.x();
            top = bottom = point.y();
            first = false;
            continue;
        }
        path.lineTo(point);
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    if (!first)
        bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF PlotCurveItem::boundingRect() const
{
    return bounds;
}

void PlotCurveItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QTransform dataToDevice = painter->transform();
    const ViewBox *box = enclosingViewBox(this);
    painter->save();
    if (box)
        painter->setClipRect(box->range);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->drawPath(path);
    if (markersVisible(box))
        paintMarkers(painter, dataToDevice);
    painter->restore();
}

bool PlotCurveItem::markersVisible(const ViewBox *box) const
{
    if (!autoMarkers || !box)
        return showMarkers;
    // Intervals of the bounds and the view range; a flat curve (zero height)
    // still counts as inside when its y lies within the range.
    const QRectF &view = box->range;
    const double left = std::max(bounds.left(), view.left());
    const double right = std::min(bounds.right(), view.right());
    const double top = std::max(bounds.top(), view.top());
    const double bottom = std::min(bounds.bottom(), view.bottom());
    const bool overlapsInY = bottom > top || (bounds.height() == 0 && bottom >= top);
    const double visibleWidth = overlapsInY ? right - left : 0;
    if (!(visibleWidth > 0))
        return showMarkers;
    const double visibleFraction = visibleWidth / bounds.width();
    return box->size().width() / (points.size() * visibleFraction) > minimumMarkerSpacing;
}

void PlotCurveItem::paintMarkers(QPainter *painter, const QTransform &dataToDevice) const
{
    QPixmap marker(markerSize, markerSize);
    marker.fill(Qt::transparent);
    {
        QPainter markerPainter(&marker);
        markerPainter.setRenderHint(QPainter::Antialiasing);
        markerPainter.setPen(Qt::NoPen);
        markerPainter.setBrush(Qt::blue);
        markerPainter.drawEllipse(QRectF(0, 0, markerSize, markerSize));
    }
    // Drawn in device pixels, so markers keep their size at every zoom; the
    // clip set in data coordinates still holds.
    painter->resetTransform();
    const QPointF halfMarker(markerSize / 2.0, markerSize / 2.0);
    for (const QPointF &point : points) {
        if (isFinite(point))
            painter->drawPixmap(dataToDevice.map(point) - halfMarker, marker);
    }
}
