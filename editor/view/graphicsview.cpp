#include "graphicsview.h"

#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

GraphicsView::GraphicsView(QWidget *parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->blockSignals(true);
    verticalScrollBar()->blockSignals(true);
}

void GraphicsView::setCentralItem(QGraphicsWidget *widget)
{
    centralItem = widget;
    if (!widget)
        return;
    scene()->addItem(widget);
    QResizeEvent event(size(), size());
    resizeEvent(&event);
}

void GraphicsView::resizeEvent(QResizeEvent *)
{
    if (!centralItem)
        return;
    centralItem->setGeometry(0, 0, width(), height());
    // Data items zoomed far beyond the data area would otherwise grow the
    // scene and scroll the plot away from the view's origin.
    setSceneRect(0, 0, width(), height());
}

void GraphicsView::wheelEvent(QWheelEvent *event)
{
    QGraphicsView::wheelEvent(event);
    event->ignore();
}
