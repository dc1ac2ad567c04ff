/*
 * Lays out a plot as a grid with no spacing. The Y axis sits at row 0, column 0, the view box at
 * 0,1, the colour bar at 0,2 and the X axis at 1,1. Both axes follow the view box's range signals.
 * updateMargins runs on every X range change and every resize, recomputing the grid's outer
 * margins so the text the axes draw past their items stays inside the widget.
 */
#include "plotitem.h"

#include "axisitem.h"
#include "viewbox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsGridLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double baseRightMargin = 10;

} // namespace

PlotItem::PlotItem(QGraphicsItem *parent)
    : QGraphicsWidget(parent), viewBox(nullptr), layout(new QGraphicsGridLayout), yAxis(nullptr),
      xAxis(nullptr), colorBar(nullptr)
{
    // Zero spacing lets the axes sit flush against the view box.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, baseRightMargin, 0);
    setLayout(layout);

    viewBox = new ViewBox(this);
    layout->addItem(viewBox, 0, 1);

    yAxis = new AxisItem(AxisItem::YAxis);
    yAxis->linkedView = viewBox;
    yAxis->setLabel(tr("Y-Axis"));
    layout->addItem(yAxis, 0, 0);
    connect(viewBox, &ViewBox::yRangeChanged, yAxis, &AxisItem::setRange);

    xAxis = new AxisItem(AxisItem::XAxis);
    xAxis->linkedView = viewBox;
    layout->addItem(xAxis, 1, 1);
    connect(viewBox, &ViewBox::xRangeChanged, xAxis, &AxisItem::setRange);
    connect(viewBox, &ViewBox::xRangeChanged, this, &PlotItem::updateMargins);

    colorBar = new AxisItem(AxisItem::ColorBar);
    colorBar->setShowColorbar(true);
    layout->addItem(colorBar, 0, 2);
    colorBar->hide();
    // This must come after the axes exist, since updateMargins reads both.
    updateMargins();
}

// Room around the grid for what the axes draw beyond their own items: half a
// line of text above the top value of the Y axis and the colour bar, and the
// halves of the X axis's end values.
void PlotItem::updateMargins()
{
    const QFontMetrics metrics(QApplication::font());
    const QMarginsF overhang = xAxis->valueOverhang();
    const double top = std::ceil(metrics.height() / 2.0) + 1;
    // The Y axis's width already covers part of the left overhang. An overhang of 30 beside a
    // 50-wide axis needs no margin.
    const double left = std::max(0.0, overhang.left() - yAxis->size().width());
    const double right = std::max(baseRightMargin, overhang.right());
    qreal oldLeft, oldTop, oldRight, oldBottom;
    layout->getContentsMargins(&oldLeft, &oldTop, &oldRight, &oldBottom);
    // The layout is touched only when a margin changed; the bottom margin is always zero.
    if (left != oldLeft || top != oldTop || right != oldRight)
        layout->setContentsMargins(left, top, right, 0);
}

void PlotItem::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    QGraphicsWidget::resizeEvent(event);
    updateMargins();
}

void PlotItem::addItem(QGraphicsItem *item)
{
    items.append(item);
    // The item is recorded in the list and also parented into the view box.
    viewBox->addItem(item);
}

// Paints nothing itself; the child items draw everything.
void PlotItem::paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *)
{
}

QSizeF PlotItem::sizeHint(Qt::SizeHint which, const QSizeF &constraint) const
{
    switch (which) {
    case Qt::MinimumSize:
    case Qt::PreferredSize:
        return QSizeF(50, 50);
    case Qt::MaximumSize:
        return QSizeF(10000, 10000);
    default:
        return constraint;
    }
}
