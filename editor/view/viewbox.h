#pragma once

#include <QGraphicsWidget>
#include <QList>
#include <QPair>
#include <QRectF>

class QGraphicsItemGroup;
class QGraphicsRectItem;

// The data area of a plot: shows the data rectangle `range` across its whole
// widget rectangle with y growing upward. Data items live in `group`, whose
// transform maps data coordinates to view-box coordinates.
class ViewBox : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit ViewBox(QGraphicsItem *parent = nullptr);

    void addItem(QGraphicsItem *item);
    void updateTransform();
    // Refits the axes whose auto-range flag is set to the visible items.
    void updateAutoRange();

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QRectF range;
    double minXSpan = -1;
    double minYSpan = -1;
    QPair<double, double> xLimits{0, 0};
    bool mouseEnabled = false;
    bool autoRangeX = true;
    bool autoRangeY = true;
    QGraphicsItemGroup *group;
    QList<QGraphicsItem *> items;
    QGraphicsRectItem *rubberBand;

signals:
    void xRangeChanged(double min, double max);
    void yRangeChanged(double min, double max);

public slots:
    void setAutoRangeX(bool autoRangeX);
    void setAutoRangeY(bool autoRangeY);
    void setRange(const QRectF &range);
    void setXRange(double min, double max);
    void setYRange(double min, double max);
    void setXLimits(double min, double max);
    void setMinXSpan(double span);
    void setMinYSpan(double span);
    void setMouseEnabled(bool enabled);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;

private:
    QPointF toData(QPointF position) const;
    // Shows min to max, in either order, on one axis, which then no longer follows the data.
    void setAxisRange(Qt::Orientation axis, double min, double max);
};
