#pragma once

#include <QGraphicsObject>
#include <QPicture>
#include <QRectF>
#include <QVector>

class ColorMap;

// A two-dimensional array on arbitrary scales as one filled rectangle per
// value. Cell edges lie halfway between neighbouring scale values; the outer
// cells end at the first and last scale value.
class NonUniformImage : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit NonUniformImage(QGraphicsItem *parent = nullptr);

    // Same layout as UniformImage::setData. Non-finite values leave their cell empty.
    void setData(const QVector<double> &xs, const QVector<double> &ys, const QVector<double> &values,
                 double min, double max);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Recorded once per setData, replayed on every paint.
    QPicture picture;
    QRectF rect;
    ColorMap *colorMap;
};
