#include "plotitem.h"

#include "axisitem.h"
#include "viewbox.h"

#include <QGraphicsGridLayout>

PlotItem::PlotItem(QGraphicsItem *parent)
    : QGraphicsWidget(parent), viewBox(nullptr), layout(new QGraphicsGridLayout), yAxis(nullptr),
      xAxis(nullptr), colorBar(nullptr)
{
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 10, 0);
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

    colorBar = new AxisItem(AxisItem::ColorBar);
    colorBar->setShowColorbar(true);
    layout->addItem(colorBar, 0, 2);
    colorBar->hide();
}

void PlotItem::addItem(QGraphicsItem *item)
{
    items.append(item);
    viewBox->addItem(item);
}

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
