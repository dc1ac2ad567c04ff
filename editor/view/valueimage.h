#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QVector>

#include <functional>

class QPainter;

// What both plot images share: the values of a two-dimensional array as an
// image of their colours, one pixel per value, and the copies of it at screen
// resolution that a paint draws.

// Writes the values of image row `row`, one per column, to `out`. Large
// images call it on several threads at once, so it reads only what no one
// changes meanwhile.
using ImageRowReader = std::function<void(int row, double *out)>;

// The rows of values laid out column after column: column i, row j at
// values[i * rows + j].
ImageRowReader columnMajorRows(const QVector<double> &values, int columns, int rows);

// Pixel (i, j) has the colour of column i of row j: `colors` spread over min
// to max, transparent white for a non-finite value. ARGB32; from about a
// million values on, indices into the same colours (Indexed8), which pixel()
// reads alike.
QImage colorValues(int columns, int rows, const ImageRowReader &readRow, const QVector<QRgb> &colors, double min,
                   double max);

// The device pixels that `rect`, in the painter's coordinates, covers.
QRect visibleDeviceArea(const QPainter *painter, const QRectF &rect);

// A premultiplied image of columnOf.size() x rowOf.size() pixels, pixel (x, y)
// being pixel (columnOf[x], rowOf[y]) of `image`; an index outside the image
// leaves it transparent.
QImage pickPixels(const QImage &image, const QVector<int> &columnOf, const QVector<int> &rowOf);
