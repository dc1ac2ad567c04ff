/*
 * Tests how the view plots a dataset. Scalars become a horizontal line, vectors become curves, and
 * higher-rank datasets become a uniform or non-uniform image, chosen by the spacing of both
 * scales. The tests also check axis labels, ranges, the colour bar and mouse interaction. The
 * DatasetPlot fixture wraps ViewFixture with helpers that show the plot page, read the curve's x
 * values and reach the plot's view box.
 */
#include "viewfixture.h"

#include "axisitem.h"
#include "caselabel.h"
#include "colormap.h"
#include "commands.h"
#include "nonuniformimage.h"
#include "plotcurveitem.h"
#include "plotitem.h"
#include "qtprinters.h"
#include "uniformimage.h"
#include "unitconversion.h"
#include "viewbox.h"

#include <QComboBox>
#include <QStackedWidget>

#include <ostream>

// Lets failure messages print curve points.
std::ostream &operator<<(std::ostream &out, const QPointF &point)
{
    return out << '(' << point.x() << ", " << point.y() << ')';
}

namespace {

// Viridis entry with alpha 200, the alpha the image pixels carry, so pixels can be compared by
// rgba.
QRgb viridisRgba(int index)
{
    QColor color = viridisColors()[index];
    color.setAlpha(200);
    return color.rgba();
}

class DatasetPlot : public ViewFixture
{
public:
    // Shows the plot page and then hands over the dataset; a test may call it again to replace the
    // dataset.
    void plot(Dataset *dataset)
    {
        view->setShowPlot(true);
        view->setDataset(dataset);
    }
    QVector<double> xsOfCurve() const
    {
        QVector<double> xs;
        for (const QPointF &point : view->curveItem->points)
            xs << point.x();
        return xs;
    }
    ViewBox *viewBox() const { return view->plotItem->viewBox; }
};

TEST_F(DatasetPlot, AScalarIsAConvertedHorizontalLineWithAFittedYRange)
{
    // Converts plotUnit to plotDisplayUnit by factor 2 and offset 1, so the stored 5 is shown as
    // 11.
    addUnitConversion(QStringLiteral("plotUnit"), QStringLiteral("plotDisplayUnit"), 2, 1);
    Dataset *scalar = makeDataset("s", {}, {5});
    scalar->unit = "plotUnit";
    scalar->displayUnit = "plotDisplayUnit";
    plot(scalar);

    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("plotPage"));
    EXPECT_EQ(view->curveItem->points, (QVector<QPointF>{{0, 11}, {10, 11}}));
    EXPECT_TRUE(view->curveItem->isVisible());
    EXPECT_FALSE(view->uniformImage->isVisible());
    EXPECT_FALSE(view->nonUniformImage->isVisible());
    EXPECT_FALSE(view->curveItem->showMarkers);
    EXPECT_FALSE(view->curveItem->autoMarkers);
    EXPECT_FALSE(viewBox()->mouseEnabled);
    EXPECT_FALSE(view->plotItem->xAxis->showValues);
    EXPECT_EQ(view->plotItem->xAxis->label, QString());
    EXPECT_EQ(view->plotItem->yAxis->label, QStringLiteral("s / plotDisplayUnit"));
    // x spans 0 to 10; y is fitted from 0 to 22, twice the converted value, so the line sits
    // halfway up.
    EXPECT_EQ(viewBox()->range, QRectF(0, 0, 10, 22));
    EXPECT_FALSE(view->plotItem->colorBar->isVisible());

    view->setUseDisplayUnits(false);
    // With display units off the points are rebuilt from the stored 5.
    EXPECT_EQ(view->curveItem->points, (QVector<QPointF>{{0, 5}, {10, 5}}));
}

TEST_F(DatasetPlot, AScalarZeroGetsTheUnitYRange)
{
    plot(makeDataset("s", {}, {0}));
    // A zero value cannot be doubled into a range, so y spans -1 to 1.
    EXPECT_EQ(viewBox()->range, QRectF(0, -1, 10, 2));
}

TEST_F(DatasetPlot, ACurveWithoutAScaleRunsOverTheOneBasedIndex)
{
    Dataset *ten = makeDataset("v", {10});
    fillWithFlatIndex(ten);
    plot(ten);

    // fillWithFlatIndex stores 0 to 9, so the last point is (10, 9).
    EXPECT_EQ(xsOfCurve(), (QVector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(view->curveItem->points.last().y(), 9);
    EXPECT_TRUE(view->curveItem->showMarkers);
    EXPECT_TRUE(view->curveItem->autoMarkers);
    EXPECT_FALSE(viewBox()->mouseEnabled);
    EXPECT_TRUE(viewBox()->autoRangeX);
    EXPECT_EQ(view->plotItem->xAxis->label, QStringLiteral("Index"));
    EXPECT_EQ(view->plotItem->yAxis->label, QStringLiteral("v"));
    EXPECT_TRUE(view->plotItem->xAxis->showValues);
    EXPECT_FALSE(view->plotItem->colorBar->isVisible());

    // With 31 points the mouse is enabled; with 10 it is not.
    plot(makeDataset("many", {31}));
    EXPECT_TRUE(viewBox()->mouseEnabled);
}

TEST_F(DatasetPlot, ACurveUsesItsScaleInTheScalesDisplayUnit)
{
    Dataset *vector = makeDataset("v", {3}, {1, 2, 3});
    // The scale is linked to dimension 0 and converted from m to mm: 0.5 m becomes 500.
    Dataset *position = linkScale(vector, 0, "x", {0.5, 1, 2});
    position->unit = "m";
    position->displayUnit = "mm";
    plot(vector);

    EXPECT_EQ(xsOfCurve(), (QVector<double>{500, 1000, 2000}));
    EXPECT_EQ(view->plotItem->xAxis->label, QStringLiteral("x / mm"));
}

TEST_F(DatasetPlot, EditsOnTheUndoStackRebuildThePlot)
{
    Dataset *vector = makeDataset("v", {2}, {1, 2});
    plot(vector);
    // The plot follows the command on the stack without another plot call; index 1 now holds 7 at
    // x 2.
    stack.push(new SetValuesCommand(vector, {QVector<int>{1}}, {7}));
    EXPECT_EQ(view->curveItem->points.last(), QPointF(2, 7));
}

// One image case: xs is the column scale, ys the row scale, and uniform says which image item
// should show.
struct ImageRow
{
    std::string label;
    QVector<double> xs;
    QVector<double> ys;
    bool uniform;
};

class ImagePlot : public DatasetPlot, public testing::WithParamInterface<ImageRow>
{
};

// In doubles 0.2 - 0.1 and 0.3 - 0.2 differ, and that row expects the non-uniform image, so any
// tolerance on the steps is too narrow to absorb this.
const ImageRow imageRows[] = {
    {"even_scales", {0, 1, 2, 3}, {10, 20, 30}, true},
    {"uneven_column_scale", {0, 1, 3}, {10, 20}, false},
    {"steps_unequal_through_rounding", {0, 0.1, 0.2, 0.3}, {1, 2}, false},
    {"uneven_row_scale", {1, 2}, {0, 5, 6}, false},
    {"two_values_are_always_even", {0, 7}, {3, 4}, true},
};

TEST_P(ImagePlot, ChoosesTheImageByTheSpacingOfBothScales)
{
    const ImageRow &row = GetParam();
    // Dimensions are listed rows first, matching scales {rows, columns} below.
    Dataset *map = makeDataset("map", {int(row.ys.size()), int(row.xs.size())});
    fillWithFlatIndex(map);
    Dataset *rows = makeDataset("rows", {int(row.ys.size())});
    Dataset *columns = makeDataset("columns", {int(row.xs.size())});
    for (int i = 0; i < row.ys.size(); ++i)
        rows->setValue(i, row.ys[i]);
    for (int i = 0; i < row.xs.size(); ++i)
        columns->setValue(i, row.xs[i]);
    map->scales = {rows, columns};
    plot(map);

    EXPECT_EQ(view->uniformImage->isVisible(), row.uniform);
    EXPECT_EQ(view->nonUniformImage->isVisible(), !row.uniform);
    EXPECT_FALSE(view->curveItem->isVisible());
    // The range runs from the first to the last scale value on each axis, with no half-cell
    // margin.
    const QRectF shown(QPointF(row.xs.first(), row.ys.first()), QPointF(row.xs.last(), row.ys.last()));
    EXPECT_EQ(viewBox()->range, shown);
    EXPECT_FALSE(viewBox()->autoRangeX);
    EXPECT_FALSE(viewBox()->autoRangeY);
    EXPECT_FALSE(viewBox()->mouseEnabled);
    if (!row.uniform) {
        EXPECT_EQ(view->nonUniformImage->rect, shown);
    }

    // Column x, row y of either image is row y, column x of the dataset.
    const QImage &image = row.uniform ? view->uniformImage->image : view->nonUniformImage->image;
    ColorMap *colorMap = row.uniform ? view->uniformImage->colorMap : view->nonUniformImage->colorMap;
    const int width = row.xs.size();
    const int height = row.ys.size();
    const int last = map->count - 1;
    // Values are the flat index 0 to last, so value / last is the position in the colour map.
    const auto colorOf = [&](int value) { return ColorMap::colorAt(colorMap, double(value) / last).rgba(); };
    ASSERT_EQ(image.size(), QSize(width, height));
    EXPECT_EQ(image.pixel(0, 0), colorOf(0));
    EXPECT_EQ(image.pixel(width - 1, 0), colorOf(width - 1));
    // The first pixel of the bottom row holds flat index (height - 1) * width; for 4 columns and 3
    // rows that is 8 = 11 - 4 + 1.
    EXPECT_EQ(image.pixel(0, height - 1), colorOf(last - width + 1));
    EXPECT_EQ(image.pixel(width - 1, height - 1), colorOf(last));
}

INSTANTIATE_TEST_SUITE_P(Scales, ImagePlot, testing::ValuesIn(imageRows), CaseLabel());

struct SingleLineRow
{
    std::string label;
    QVector<int> dims;
    QRectF cells;
};

class SingleLineImage : public DatasetPlot, public testing::WithParamInterface<SingleLineRow>
{
};

// The lone index 1 gets a cell from 0.5 to 1.5, as a single value of an even scale does.
TEST_P(SingleLineImage, OnAnUnevenScaleShowsCellsOneUnitAcross)
{
    const SingleLineRow &row = GetParam();
    Dataset *line = makeDataset("line", row.dims);
    fillWithFlatIndex(line);
    // The scale {0, 1, 3} goes to the dimension of length 3; the other dimension has no scale and
    // only index 1.
    const int uneven = row.dims[0] > 1 ? 0 : 1;
    Dataset *scale = makeDataset("scale", {3}, {0, 1, 3});
    line->scales = QVector<Dataset *>(2, nullptr);
    line->scales[uneven] = scale;
    plot(line);

    ASSERT_TRUE(view->nonUniformImage->isVisible());
    EXPECT_EQ(view->nonUniformImage->rect, row.cells);
    EXPECT_EQ(viewBox()->range, row.cells);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SingleLineImage,
                         testing::Values(SingleLineRow{"one_column", {3, 1}, QRectF(0.5, 0, 1, 3)},
                                         SingleLineRow{"one_row", {1, 3}, QRectF(0, 0.5, 3, 1)}),
                         CaseLabel());

TEST_F(DatasetPlot, AnImageWithoutScalesUsesIndicesAndAColourBarOverTheValueRange)
{
    // The colour bar limits are converted to degC by subtracting 273.15; the range covers indices
    // 1 to 3 across and 1 to 2 down.
    Dataset *map = makeDataset("map", {2, 3}, {4, 5, 6, 7, 8, 9});
    map->unit = "K";
    map->displayUnit = "degC";
    plot(map);

    ASSERT_TRUE(view->uniformImage->isVisible());
    EXPECT_EQ(viewBox()->range, QRectF(QPointF(1, 1), QPointF(3, 2)));
    EXPECT_EQ(view->plotItem->xAxis->label, QStringLiteral("Index"));
    EXPECT_EQ(view->plotItem->yAxis->label, QStringLiteral("Index"));
    AxisItem *colorBar = view->plotItem->colorBar;
    EXPECT_TRUE(colorBar->isVisible());
    EXPECT_DOUBLE_EQ(colorBar->min, 4 - 273.15);
    EXPECT_DOUBLE_EQ(colorBar->max, 9 - 273.15);
    EXPECT_EQ(colorBar->label, QStringLiteral("map / degC"));
    EXPECT_NE(colorBar->colormap, nullptr);

    // Column x, row y of the image is row y, column x of the dataset.
    const QImage &image = view->uniformImage->image;
    EXPECT_EQ(image.pixel(0, 0), viridisRgba(0));
    EXPECT_EQ(image.pixel(2, 1), viridisRgba(255));
    // Pixel (2, 0) holds 6 and pixel (0, 1) holds 7, so distinct colours show the image is not
    // transposed.
    EXPECT_NE(image.pixel(2, 0), image.pixel(0, 1));
}

TEST_F(DatasetPlot, AThreeDimensionalDatasetShowsTheChosenSlice)
{
    // Of dimensions {2, 2, 3}, the first two form the image and the third is picked with the combo
    // box.
    Dataset *cube = makeDataset("cube", {2, 2, 3});
    fillWithFlatIndex(cube);
    plot(cube);
    const QImage &image = view->uniformImage->image;
    // In slice 0, pixel (1, 1) holds 9, the largest value of that slice; it is not the top colour,
    // so colours span the whole dataset, not the slice.
    EXPECT_NE(image.pixel(1, 1), viridisRgba(255));

    dimension3ComboBox()->setCurrentIndex(2);
    // Element (1, 1, 2) holds 11, the maximum.
    EXPECT_EQ(view->uniformImage->image.pixel(1, 1), viridisRgba(255));
}

TEST_F(DatasetPlot, EqualValuesGiveAnEmptyColourRangeAndTheFirstColour)
{
    // Equal values give min == max; the pixel takes the first colour rather than one computed from
    // a zero-width range.
    plot(makeDataset("flat", {2, 2}, {3, 3, 3, 3}));
    EXPECT_EQ(view->plotItem->colorBar->min, 3);
    EXPECT_EQ(view->plotItem->colorBar->max, 3);
    EXPECT_EQ(view->uniformImage->image.pixel(1, 1), viridisRgba(0));
}

TEST_F(DatasetPlot, EmptySlicesShowNoImage)
{
    // A zero length in any dimension, the third included, hides every item and the colour bar.
    for (const QVector<int> &dims : {QVector<int>{0, 3}, QVector<int>{2, 0}, QVector<int>{2, 2, 0}}) {
        plot(makeDataset("empty", dims));
        EXPECT_FALSE(view->uniformImage->isVisible());
        EXPECT_FALSE(view->nonUniformImage->isVisible());
        EXPECT_FALSE(view->curveItem->isVisible());
        EXPECT_FALSE(view->plotItem->colorBar->isVisible());
    }
    // An empty vector still plots, as a curve with no points.
    plot(makeDataset("no points", {0}));
    EXPECT_TRUE(view->curveItem->points.isEmpty());
}

} // namespace
