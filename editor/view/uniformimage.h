#pragma once

#include "valueimage.h"

#include <QGraphicsObject>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>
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
    // As setData, with the values of image row j (scale value ys[j]) written
    // by `readRow(j, out)`.
    void setRows(const QVector<double> &xs, const QVector<double> &ys, const ImageRowReader &readRow, double min,
                 double max);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QRectF rect{0, 0, 200, 100};
    // Cuts off the outer half of every edge cell.
    QRectF clipRect;
    // ARGB32; from about a million values on, indices into a table of the
    // same colours (Indexed8), which pixel() reads alike.
    QImage image;
    ColorMap *colorMap;

private:
    void sampleForScreen(const QTransform &toDevice, const QRect &area);

    // The image as the last paint put it on the device: one pixel per device
    // pixel of `screenArea`, made again when the transform or the data change.
    QImage screenImage;
    QTransform screenTransform;
    QRect screenArea;
};
