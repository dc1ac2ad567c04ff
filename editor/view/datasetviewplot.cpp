// The plot page: a scalar as a horizontal line, a vector as a curve against
// its scale, anything higher as a coloured image of the current slice.
#include "datasetview.h"

#include "axisitem.h"
#include "dataset.h"
#include "graphicsview.h"
#include "nonuniformimage.h"
#include "plotcurveitem.h"
#include "plotitem.h"
#include "ui_datasetview.h"
#include "uniformimage.h"
#include "parallelparts.h"
#include "viewbox.h"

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
    QVector<QPointF> points(count);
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

    const QVector<double> values = sliceValues(index);
    const bool even = isEvenlySpaced(xs) && isEvenlySpaced(ys);
    if (even)
        uniformImage->setData(xs, ys, values, low, high);
    else
        nonUniformImage->setData(xs, ys, values, low, high);
    uniformImage->setVisible(even);
    nonUniformImage->setVisible(!even);

    plotItem->viewBox->setXRange(xs.first(), xs.last());
    plotItem->viewBox->setYRange(ys.first(), ys.last());
    plotItem->colorBar->show();
    plotItem->colorBar->setRange(low, high);
    plotItem->colorBar->setLabel(labelText(dataset, true));
}

// The display values of the slice through `index` spanned by dimensions 0
// (rows) and 1 (columns), column after column. Large slices are filled in
// parts on several threads, a block of columns each.
QVector<double> DatasetView::sliceValues(const QVector<int> &index) const
{
    const int rows = dataset->dims[0];
    const int columns = dataset->dims[1];
    qint64 columnStride = 1;
    for (int d = dataset->dims.size() - 1; d > 1; --d)
        columnStride *= dataset->dims[d];
    const qint64 rowStride = columnStride * columns;
    qint64 base = 0;
    for (int d = 2; d < dataset->dims.size(); ++d) {
        qint64 stride = 1;
        for (int e = d + 1; e < dataset->dims.size(); ++e)
            stride *= dataset->dims[e];
        base += index[d] * stride;
    }
    QVector<double> values(rows * columns);
    double *out = values.data();
    // Blocks of columns read each row's stretch of them in one go.
    constexpr int blockColumns = 64;
    const int blocks = (columns + blockColumns - 1) / blockColumns;
    runInParts(blocks, 64, [&](int firstBlock, int endBlock) {
        for (int block = firstBlock; block < endBlock; ++block) {
            const int from = block * blockColumns;
            const int to = std::min(from + blockColumns, columns);
            for (int l = 0; l < rows; ++l) {
                for (int k = from; k < to; ++k) {
                    const double value = dataset->value(int(base + l * rowStride + k * columnStride));
                    out[qint64(k) * rows + l] = toDisplay(value, conversion, dataset);
                }
            }
        }
    });
    return values;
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
