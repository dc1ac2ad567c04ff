#pragma once

#include <QGraphicsObject>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QVector>

class ViewBox;

// A polyline through data points inside a view box, its points marked with
// small circles when they lie far enough apart on screen.
class PlotCurveItem : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit PlotCurveItem(QGraphicsItem *parent = nullptr);

    // Points with a non-finite coordinate are left out of the path, the
    // bounds and the markers.
    void setData(const QVector<QPointF> &points);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QPen pen;
    QVector<QPointF> points;
    QPainterPath path;
    QRectF bounds;
    // Markers when the automatic rule is off or cannot decide.
    bool showMarkers = false;
    bool autoMarkers = true;

private:
    bool markersVisible(const ViewBox *box) const;
    void paintMarkers(QPainter *painter, const QTransform &dataToDevice) const;
};
