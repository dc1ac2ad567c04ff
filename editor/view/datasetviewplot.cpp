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
        plotCurve(index);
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

void DatasetView::plotCurve(QVector<int> index)
{
    plotItem->xAxis->setLabel(labelText(scales[0], true));
    plotItem->yAxis->setLabel(labelText(dataset, true));

    const QVector<double> xs = scaleValues(0);
    QVector<QPointF> points;
    points.reserve(xs.size());
    for (int j = 0; j < xs.size(); ++j) {
        index[0] = j;
        points.append(QPointF(xs[j], toDisplay(dataset->value(index), conversion, dataset)));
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

void DatasetView::plotImage(QVector<int> index)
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

    QVector<double> values;
    values.reserve(xs.size() * ys.size());
    for (int k = 0; k < xs.size(); ++k) {
        index[1] = k;
        for (int l = 0; l < ys.size(); ++l) {
            index[0] = l;
            values.append(toDisplay(dataset->value(index), conversion, dataset));
        }
    }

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
