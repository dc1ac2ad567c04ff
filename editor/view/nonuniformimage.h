#pragma once

#include "valueimage.h"

#include <QGraphicsObject>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <QVector>

class ColorMap;

// A two-dimensional array on arbitrary scales, one cell per value. Cell edges
// lie halfway between neighbouring scale values; the outer cells end at the
// first and last scale value, and the cell of a single value is one unit wide.
// A cell beside a NaN scale value lacks an edge and is left empty.
class NonUniformImage : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit NonUniformImage(QGraphicsItem *parent = nullptr);

    // Same layout as UniformImage::setData. Non-finite values leave their cell empty.
    void setData(const QVector<double> &xs, const QVector<double> &ys, const QVector<double> &values,
                 double min, double max);
    // As setData, with the values of image row j (scale value ys[j]) written
    // by `readRow(j, out)`.
    void setRows(const QVector<double> &xs, const QVector<double> &ys, const ImageRowReader &readRow, double min,
                 double max);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QRectF rect;
    // One pixel per value, coloured as the uniform image colours it.
    QImage image;
    ColorMap *colorMap;

private:
    bool hasOrderedEdges() const;
    void sampleForScreen(const QTransform &toDevice, const QRect &area);
    void paintCells(QPainter *painter) const;

    // n + 1 edges of the n cells of each scale, a NaN one moved onto its
    // neighbour, and whether each cell is drawn (has two edges that are numbers).
    QVector<double> xEdges;
    QVector<double> yEdges;
    QVector<bool> xDrawn;
    QVector<bool> yDrawn;
    // The image as the last paint put it on the device: one pixel per device
    // pixel of `screenArea`, made again when the transform or the data change.
    QImage screenImage;
    QTransform screenTransform;
    QRect screenArea;
};
