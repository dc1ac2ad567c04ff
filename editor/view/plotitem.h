#pragma once

#include <QGraphicsWidget>
#include <QList>

class AxisItem;
class QGraphicsGridLayout;
class ViewBox;

// The frame of a plot: a Y axis left of the data area, an X axis below it and
// a colour bar, hidden at first, to its right.
class PlotItem : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit PlotItem(QGraphicsItem *parent = nullptr);

    void addItem(QGraphicsItem *item);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    ViewBox *viewBox;
    QGraphicsGridLayout *layout;
    QList<QGraphicsItem *> items;
    AxisItem *yAxis;
    AxisItem *xAxis;
    AxisItem *colorBar;

public slots:
    void updateMargins();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;
};
