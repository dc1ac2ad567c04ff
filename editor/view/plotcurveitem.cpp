/*
 * Draws a data polyline inside its enclosing ViewBox. setData stores the points, their finite
 * bounds and whether x ascends, and it drops the cached reduction. When the painter maps each axis
 * by scale and offset alone, paint draws a device-space polyline from CurveReduction, cached per
 * transform and x range; otherwise it draws the full path. Markers are one pixmap per point, shown
 * either by the fixed flag or by a spacing rule over the visible part of the bounds. The view
 * box's range also sets the clip and the x limits for reduction and markers.
 */
#include "plotcurveitem.h"

#include "curvereduction.h"
#include "viewbox.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Device pixels per point that a view must exceed before markers appear automatically; markerSize
// is the marker's diameter in pixels.
constexpr double minimumMarkerSpacing = 8;
constexpr int markerSize = 5;

bool isFinite(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

const ViewBox *enclosingViewBox(const QGraphicsItem *item)
{
    // Returns the nearest ViewBox ancestor. Without one, paint uses an infinite x range and sets
    // no clip.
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
    bounds = QRectF();
    // The next paint reduces again, even with an unchanged transform and range.
    reductionValid = false;
    reduced = QPolygonF();
    sortedByX = true;
    bool first = true;
    double left = 0, right = 0, top = 0, bottom = 0;
    for (int i = 0; i < points.size(); ++i) {
        const QPointF &point = points[i];
        // Binary search needs every x in order; a NaN x has no place.
        if (sortedByX && (std::isnan(point.x()) || (i > 0 && point.x() < points[i - 1].x())))
            sortedByX = false;
        // A point with a non-finite coordinate still counts for the order check above but not for
        // the bounds.
        if (!isFinite(point))
            continue;
        if (first) {
            left = right = point.x();
            top = bottom = point.y();
            first = false;
            continue;
        }
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    // Without a finite point the bounds stay an empty rectangle.
    if (!first)
        bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
}

QPainterPath PlotCurveItem::path() const
{
    QPainterPath line;
    bool first = true;
    for (const QPointF &point : points) {
        if (!isFinite(point))
            continue;
        // Non-finite points are skipped rather than breaking the line, so their finite neighbours
        // are joined.
        if (first)
            line.moveTo(point);
        else
            line.lineTo(point);
        first = false;
    }
    return line;
}

QRectF PlotCurveItem::boundingRect() const
{
    return bounds;
}

void PlotCurveItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QTransform dataToDevice = painter->transform();
    const ViewBox *box = enclosingViewBox(this);
    const double infinity = std::numeric_limits<double>::infinity();
    const double left = box ? box->range.left() : -infinity;
    const double right = box ? box->range.right() : infinity;
    painter->save();
    if (box)
        painter->setClipRect(box->range);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    // Identity, translation or scale map x and y separately through m11/dx and m22/dy, which is
    // all the reduction takes. Rotation or shear fall back to the full path.
    if (dataToDevice.type() <= QTransform::TxScale) {
        const QPolygonF &line = reducedLine(dataToDevice, left, right);
        // The reduced points are already in device coordinates. The transform is set back
        // afterwards for the markers that follow.
        painter->resetTransform();
        if (line.size() > 1)
            painter->drawPolyline(line);
        painter->setTransform(dataToDevice);
    } else {
        painter->drawPath(path());
    }
    if (markersVisible(box))
        paintMarkers(painter, dataToDevice, left, right);
    painter->restore();
}

const QPolygonF &PlotCurveItem::reducedLine(const QTransform &dataToDevice, double left, double right)
{
    // A change in the transform, left edge or right edge invalidates the cache.
    if (!reductionValid || dataToDevice != reducedTransform || left != reducedLeft || right != reducedRight) {
        reduced = CurveReduction::reduce(points, sortedByX, dataToDevice.m11(), dataToDevice.dx(),
                                         dataToDevice.m22(), dataToDevice.dy(), left, right);
        reducedTransform = dataToDevice;
        reducedLeft = left;
        reducedRight = right;
        reductionValid = true;
    }
    return reduced;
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
    // A curve with y from 2 to 2 inside a view spanning 0 to 5 gives top 2 and bottom 2, which
    // counts only because its height is zero.
    const bool overlapsInY = bottom > top || (bounds.height() == 0 && bottom >= top);
    const double visibleWidth = overlapsInY ? right - left : 0;
    if (!(visibleWidth > 0))
        return showMarkers;
    const double visibleFraction = visibleWidth / bounds.width();
    // In a view 400 pixels wide, 100 points all visible give 4 px each, so no markers. At 10%
    // visible, 10 points give 40 px, so markers show.
    return box->size().width() / (points.size() * visibleFraction) > minimumMarkerSpacing;
}

void PlotCurveItem::paintMarkers(QPainter *painter, const QTransform &dataToDevice, double left,
                                 double right) const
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
    // A marker reaches half its size beyond its point, into the range from
    // a point just outside it.
    const double reach = markerSize / std::abs(dataToDevice.m11());
    const double from = left - reach;
    const double to = right + reach;
    const auto [begin, end] = sortedByX && std::isfinite(reach) ? CurveReduction::visibleSpan(points, from, to)
                                                                  : std::pair<int, int>(0, points.size());
    // Drawn in device pixels, so markers keep their size at every zoom; the
    // clip set in data coordinates still holds.
    painter->resetTransform();
    // Centres the pixmap on the mapped point.
    const QPointF halfMarker(markerSize / 2.0, markerSize / 2.0);
    for (int i = begin; i < end; ++i) {
        const QPointF &point = points[i];
        // This check is needed because the unsorted case scans every point.
        if (isFinite(point) && !(point.x() < from) && !(point.x() > to))
            painter->drawPixmap(dataToDevice.map(point) - halfMarker, marker);
    }
}
