#pragma once

#include <QGraphicsObject>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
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

    // The polyline through every point, built when asked for: painting draws
    // a reduction of it that inks the same pixels.
    QPainterPath path() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QPen pen;
    QVector<QPointF> points;
    QRectF bounds;
    // Markers when the automatic rule is off or cannot decide.
    bool showMarkers = false;
    bool autoMarkers = true;

private:
    bool markersVisible(const ViewBox *box) const;
    void paintMarkers(QPainter *painter, const QTransform &dataToDevice, double left, double right) const;
    // The reduced polyline in device coordinates for this transform and x
    // range, made again only when either or the data changed.
    const QPolygonF &reducedLine(const QTransform &dataToDevice, double left, double right);

    bool sortedByX = false;
    bool reductionValid = false;
    QTransform reducedTransform;
    double reducedLeft = 0;
    double reducedRight = 0;
    QPolygonF reduced;
};
