/*
 * Shows data items through one transform: the items sit in a single group, and updateTransform
 * maps the data rectangle `range` onto the widget's current size with y growing upward. Every path
 * that changes `range` ends in updateTransform, and so does each resize or added item. With the
 * mouse enabled, a left drag draws a rubber band that the release turns into the new range. A
 * right release returns both axes to auto-range.
 */
#include "viewbox.h"

#include <QGraphicsItemGroup>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QPalette>
#include <QPen>

#include <algorithm>

namespace {

// An auto-ranged axis is widened on each side by 5% of the data span.
constexpr double autoRangeMargin = 0.05;
constexpr double rubberBandZ = 1e9;

// The interval that shows [low, high] with a margin; a single value is
// shown together with zero, and zero alone as -1 to 1.
QPair<double, double> paddedInterval(double low, double high)
{
    // Example: 2 and 12 give a margin of 0.5 and the interval 1.5 to 12.5; a single value 3 gives
    // 0 to 6, and -2 gives -4 to 0.
    if (low != high) {
        const double margin = autoRangeMargin * (high - low);
        return {low - margin, high + margin};
    }
    if (low != 0)
        return {std::min(0.0, 2 * low), std::max(0.0, 2 * low)};
    return {-1, 1};
}

} // namespace

ViewBox::ViewBox(QGraphicsItem *parent)
    : QGraphicsWidget(parent), group(new QGraphicsItemGroup(this)), rubberBand(new QGraphicsRectItem)
{
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlphaF(0.5);
    QPen pen(highlight);
    // A cosmetic pen stays one device pixel wide although the group transform scales everything by
    // the data range.
    pen.setCosmetic(true);
    rubberBand->setPen(pen);
    highlight.setAlphaF(0.1);
    rubberBand->setBrush(highlight);
    rubberBand->setZValue(rubberBandZ);
    rubberBand->hide();
    // The band lives in data coordinates, like the data. It also joins `items`, where auto-ranging
    // skips it while it is hidden.
    group->addToGroup(rubberBand);
    items.append(rubberBand);
    updateTransform();
}

void ViewBox::addItem(QGraphicsItem *item)
{
    group->addToGroup(item);
    items.append(item);
    updateTransform();
}

void ViewBox::updateTransform()
{
    const double w = range.width();
    const double h = range.height();
    // A zero span would divide by zero, so the earlier transform stays in place.
    if (w == 0 || h == 0)
        return;
    const QSizeF box = size();
    QTransform transform;
    // The steps apply to a point in reverse order: the range's centre moves to the origin, the
    // axes are scaled with y flipped, then the origin moves to the box centre. Example: range
    // 0..10 by 0..5 in a 200 by 100 box maps data (0, 0) to (0, 100), the bottom-left corner.
    transform.translate(box.width() / 2, box.height() / 2);
    transform.scale(box.width() / w, -box.height() / h);
    transform.translate(-(range.x() + w / 2), -(range.y() + h / 2));
    group->setTransform(transform);
}

void ViewBox::updateAutoRange()
{
    if (!autoRangeX && !autoRangeY) {
        updateTransform();
        return;
    }
    // Starting from `range` keeps the current range as the bounds when no item is visible.
    QRectF bounds = range;
    bool first = true;
    for (QGraphicsItem *item : qAsConst(items)) {
        if (!item->isVisibleTo(group))
            continue;
        bounds = first ? item->boundingRect() : bounds.united(item->boundingRect());
        first = false;
    }
    if (autoRangeX) {
        const QPair<double, double> x = paddedInterval(bounds.left(), bounds.right());
        range.setLeft(x.first);
        range.setWidth(x.second - x.first);
        xLimits = x;
        emit xRangeChanged(x.first, x.second);
    }
    if (autoRangeY) {
        const QPair<double, double> y = paddedInterval(bounds.top(), bounds.bottom());
        range.setTop(y.first);
        range.setHeight(y.second - y.first);
        emit yRangeChanged(y.first, y.second);
    }
    updateTransform();
}

void ViewBox::paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *)
{
}

void ViewBox::setAutoRangeX(bool autoRangeX)
{
    this->autoRangeX = autoRangeX;
}

void ViewBox::setAutoRangeY(bool autoRangeY)
{
    this->autoRangeY = autoRangeY;
}

void ViewBox::setRange(const QRectF &range)
{
    this->range = range.normalized();
    emit xRangeChanged(this->range.left(), this->range.right());
    emit yRangeChanged(this->range.top(), this->range.bottom());
    updateTransform();
    update();
}

void ViewBox::setXRange(double min, double max)
{
    setAxisRange(Qt::Horizontal, min, max);
}

void ViewBox::setYRange(double min, double max)
{
    setAxisRange(Qt::Vertical, min, max);
}

void ViewBox::setAxisRange(Qt::Orientation axis, double min, double max)
{
    // Either argument order gives the same interval; equal values give a zero span that
    // updateTransform leaves unapplied.
    const double low = max > min ? min : max;
    const double high = max > min ? max : min;
    if (axis == Qt::Horizontal) {
        range.setLeft(low);
        range.setWidth(high - low);
        autoRangeX = false;
        emit xRangeChanged(low, high);
    } else {
        range.setTop(low);
        range.setHeight(high - low);
        autoRangeY = false;
        emit yRangeChanged(low, high);
    }
    updateTransform();
    update();
}

void ViewBox::setXLimits(double min, double max)
{
    xLimits = {min, max};
}

void ViewBox::setMinXSpan(double span)
{
    minXSpan = span;
}

void ViewBox::setMinYSpan(double span)
{
    minYSpan = span;
}

void ViewBox::setMouseEnabled(bool enabled)
{
    mouseEnabled = enabled;
}

void ViewBox::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    QGraphicsWidget::resizeEvent(event);
    updateTransform();
}

QPointF ViewBox::toData(QPointF position) const
{
    return group->transform().inverted().map(position);
}

void ViewBox::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (!mouseEnabled) {
        event->ignore();
        return;
    }
    // Taking the press makes this item the grabber of the drag's moves and release.
    event->accept();
}

void ViewBox::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!mouseEnabled || !(event->buttons() & Qt::LeftButton))
        return;
    // The band spans the press point and the current point, both mapped into data coordinates.
    rubberBand->setRect(
        QRectF(toData(event->buttonDownPos(Qt::LeftButton)), toData(event->pos())).normalized());
    rubberBand->show();
    update();
    event->accept();
}

void ViewBox::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!mouseEnabled)
        return;
    if (event->button() == Qt::RightButton) {
        autoRangeX = true;
        autoRangeY = true;
        updateAutoRange();
        update();
    } else if (event->button() == Qt::LeftButton) {
        const QRectF zoom =
            QRectF(toData(event->buttonDownPos(Qt::LeftButton)), toData(event->pos())).normalized();
        // A click without a drag, or a drag along one line, gives a zero-size rectangle and leaves
        // the range as it was; the band is hidden either way.
        if (zoom.width() > 0 && zoom.height() > 0)
            setRange(zoom);
        rubberBand->hide();
    }
    event->accept();
}

void ViewBox::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    // No wheel zoom; the turn goes on to the widgets around the plot.
    event->ignore();
}
