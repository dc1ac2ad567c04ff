#pragma once

#include <QGraphicsObject>
#include <QImage>
#include <QRectF>
#include <QVector>

class ColorMap;

// A two-dimensional array on evenly spaced scales as one image, one pixel
// per value, each pixel a cell centred on its scale values.
class UniformImage : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit UniformImage(QGraphicsItem *parent = nullptr);

    // The value of column i (x) and row j (y) is values[i * ys.size() + j];
    // min to max spans the colour map. Non-finite values stay transparent.
    void setData(const QVector<double> &xs, const QVector<double> &ys, const QVector<double> &values,
                 double min, double max);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QRectF rect{0, 0, 200, 100};
    // Cuts off the outer half of every edge cell.
    QRectF clipRect;
    QImage image;
    ColorMap *colorMap;
};
