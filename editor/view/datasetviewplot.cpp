// The plot page: a scalar as a horizontal line, a vector as a curve against
// its scale, anything higher as a coloured image of the current slice.
#include "datasetview.h"

#include "axisitem.h"
#include "dataset.h"
#include "graphicsview.h"
#include "hugepages.h"
#include "nonuniformimage.h"
#include "plotcurveitem.h"
#include "plotitem.h"
#include "ui_datasetview.h"
#include "uniformimage.h"
#include "viewbox.h"

#include <cstring>

namespace {

constexpr double scalarLineEnd = 10;
// Rubber-band zoom only pays off on curves with more points than this.
constexpr int mouseZoomPointLimit = 30;

// Exactly equal steps; NaN steps count as unequal. Fewer than three values are even.
bool isEvenlySpaced(const QVector<double> &scale)
{
    if (scale.size() < 3)
        return true;
    const double step = scale[1] - scale[0];
    for (int i = 2; i < scale.size(); ++i) {
        if (!(scale[i] - scale[i - 1] == step))
            return false;
    }
    return true;
}

// `count` elements of type T from index `start` on, `step` apart, as doubles.
template <class T>
void readElements(const char *bytes, qint64 start, qint64 step, int count, double *out)
{
    for (int i = 0; i < count; ++i) {
        T element;
        std::memcpy(&element, bytes + (start + i * step) * qint64(sizeof(T)), sizeof(T));
        out[i] = double(element);
    }
}

} // namespace

void DatasetView::buildPlot()
{
    const QVector<int> index = sliceIndex();
    switch (dataset->dims.size()) {
    case 0:
        plotScalar(index);
        break;
    case 1:
        plotCurve();
        break;
    default:
        plotImage(index);
        break;
    }
    plotItem->viewBox->updateAutoRange();
    ui->graphicsView->viewport()->update();
}

void DatasetView::plotScalar(const QVector<int> &index)
{
    const double value = toDisplay(dataset->value(index), conversion, dataset);
    curveItem->setData({QPointF(0, value), QPointF(scalarLineEnd, value)});
    curveItem->show();
    uniformImage->hide();
    nonUniformImage->hide();
    curveItem->showMarkers = false;
    curveItem->autoMarkers = false;

    ViewBox *viewBox = plotItem->viewBox;
    viewBox->setMouseEnabled(false);
    plotItem->xAxis->setShowValues(false);
    plotItem->xAxis->setLabel(QString());
    plotItem->yAxis->setLabel(labelText(dataset, true));
    viewBox->setXRange(0, scalarLineEnd);
    viewBox->setAutoRangeY(true);
    plotItem->colorBar->hide();
}

void DatasetView::plotCurve()
{
    plotItem->xAxis->setLabel(labelText(scales[0], true));
    plotItem->yAxis->setLabel(labelText(dataset, true));

    // Built straight from the values: a long curve holds no other copy.
    const int count = dataset->dims[0];
    const Dataset *scale = scales[0];
    QVector<QPointF> points;
    points.reserve(count);
    adviseHugePages(reinterpret_cast<char *>(points.data()), qint64(count) * qint64(sizeof(QPointF)));
    points.resize(count);
    for (int j = 0; j < count; ++j) {
        const double x = scale ? toDisplay(scale->value(j), conversions[0], scale) : j + 1;
        points[j] = QPointF(x, toDisplay(dataset->value(j), conversion, dataset));
    }
    curveItem->setData(points);
    curveItem->show();
    uniformImage->hide();
    nonUniformImage->hide();
    curveItem->showMarkers = true;
    curveItem->autoMarkers = true;

    ViewBox *viewBox = plotItem->viewBox;
    viewBox->setAutoRangeX(true);
    viewBox->setAutoRangeY(true);
    viewBox->setMouseEnabled(points.size() > mouseZoomPointLimit);
    plotItem->xAxis->setShowValues(true);
    plotItem->colorBar->hide();
}

void DatasetView::plotImage(const QVector<int> &index)
{
    const double low = toDisplay(dataset->minimum, conversion, dataset);
    const double high = toDisplay(dataset->maximum, conversion, dataset);
    const QVector<double> xs = scaleValues(1);
    const QVector<double> ys = scaleValues(0);
    curveItem->hide();
    plotItem->xAxis->setLabel(labelText(scales[1], true));
    plotItem->yAxis->setLabel(labelText(scales[0], true));
    plotItem->xAxis->setShowValues(true);
    plotItem->viewBox->setMouseEnabled(false);

    // An empty slice (a zero extent anywhere) has no values and no scale ends to show.
    if (dataset->count == 0) {
        uniformImage->hide();
        nonUniformImage->hide();
        plotItem->colorBar->hide();
        return;
    }

    const bool even = isEvenlySpaced(xs) && isEvenlySpaced(ys);
    const SliceLayout slice = sliceLayout(index);
    // Rows of the slice are rows of the image: read straight from the
    // dataset, without a copy of the values.
    const ImageRowReader readRow = [&](int row, double *out) { readSliceRow(slice, row, out); };
    if (even)
        uniformImage->setRows(xs, ys, readRow, low, high);
    else
        nonUniformImage->setRows(xs, ys, readRow, low, high);
    uniformImage->setVisible(even);
    nonUniformImage->setVisible(!even);

    // The cells from the first to the last scale value; a single value's cell
    // is one unit wide, and NaN scale values have none.
    const QRectF cells = even ? uniformImage->clipRect : nonUniformImage->rect;
    plotItem->viewBox->setXRange(cells.left(), cells.right());
    plotItem->viewBox->setYRange(cells.top(), cells.bottom());
    plotItem->colorBar->show();
    plotItem->colorBar->setRange(low, high);
    plotItem->colorBar->setLabel(labelText(dataset, true));
}

// Where the slice through `index` spanned by dimensions 0 (rows) and 1
// (columns) lies among the dataset's values.
DatasetView::SliceLayout DatasetView::sliceLayout(const QVector<int> &index) const
{
    SliceLayout slice;
    slice.columnStride = 1;
    for (int d = dataset->dims.size() - 1; d > 1; --d) {
        slice.base += qint64(index[d]) * slice.columnStride;
        slice.columnStride *= dataset->dims[d];
    }
    slice.rowStride = slice.columnStride * dataset->dims[1];
    return slice;
}

// The display values of one row of a slice, every column.
void DatasetView::readSliceRow(const SliceLayout &slice, int row, double *out) const
{
    const int columns = dataset->dims[1];
    const qint64 start = slice.base + row * slice.rowStride;
    const char *bytes = dataset->data.constData();
    switch (dataset->type) {
    case Dataset::Float32:
        readElements<float>(bytes, start, slice.columnStride, columns, out);
        break;
    case Dataset::Float64:
        readElements<double>(bytes, start, slice.columnStride, columns, out);
        break;
    case Dataset::Int32:
        readElements<qint32>(bytes, start, slice.columnStride, columns, out);
        break;
    }
    if (useDisplayUnits && conversion) {
        for (int column = 0; column < columns; ++column)
            out[column] = toDisplay(out[column], conversion, dataset);
    }
}

// The display values of the usable scale of a dimension, or 1, 2, ... without one.
QVector<double> DatasetView::scaleValues(int dimension) const
{
    const int extent = dataset->dims[dimension];
    const Dataset *scale = scales[dimension];
    QVector<double> values;
    values.reserve(extent);
    for (int i = 0; i < extent; ++i)
        values.append(scale ? toDisplay(scale->value(i), conversions[dimension], scale) : i + 1);
    return values;
}
