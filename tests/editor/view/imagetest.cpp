/*
 * Tests two image items that turn a column-major grid of values into coloured cells through a
 * colour map. UniformImage keeps one QImage pixel per value, places each cell centred on its scale
 * value and clips at the outer values; NonUniformImage sets cell edges halfway between
 * neighbouring scale values. Unit tests read the rect, clipRect and pixels that setData leaves;
 * rendered tests add an item to a DataArea, set its range, render, and read pixels at data points
 * through pixelAt. Parameterised tests compare whole renders with references painted separately,
 * either the whole image scaled by QPainter or one rectangle per cell, accepting one-pixel ties
 * through showsNearby.
 */
#include "colormap.h"
#include "dataarea.h"
#include "nonuniformimage.h"
#include "uniformimage.h"

#include "caselabel.h"

#include <QGraphicsItemGroup>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
// Renders start on white, so transparent and missing cells read back as this colour.
const QRgb white = qRgb(255, 255, 255);

// Opaque black to white, so that rendered cells show their exact colour.
ColorMap *greyMap(QObject *parent)
{
    // The tests rely on this map being linear, so with a value range of 0 to 5, value v shows as
    // grey 50·v: value 2 gives t 0.4 and grey 100.
    auto *map = new ColorMap(parent);
    map->setKeyValueAt(0, QColor(0, 0, 0));
    map->setKeyValueAt(1, QColor(250, 250, 250));
    return map;
}

QRgb grey(int level)
{
    return qRgb(level, level, level);
}

TEST(ImageColorMap, StartsAsTheDefaultMapOwnedByTheImage)
{
    UniformImage uniform;
    NonUniformImage nonUniform;
    QObject owner;
    ColorMap *reference = createDefaultImageColorMap(&owner);
    // The images' maps must match the default map at each sampled position, not just at the ends.
    for (ColorMap *map : {uniform.colorMap, nonUniform.colorMap}) {
        for (double t : {0.0, 0.1, 0.25, 0.4, 0.5, 0.75, 0.9, 1.0})
            EXPECT_EQ(ColorMap::colorAt(map, t), ColorMap::colorAt(reference, t)) << "at " << t;
    }
    // The default map runs from blue to red, both at alpha 200.
    EXPECT_EQ(ColorMap::colorAt(uniform.colorMap, 0), QColor(0, 0, 255, 200));
    EXPECT_EQ(ColorMap::colorAt(uniform.colorMap, 1), QColor(255, 0, 0, 200));
    // Each image's map is a child of that image.
    EXPECT_EQ(uniform.colorMap->parent(), &uniform);
    EXPECT_EQ(nonUniform.colorMap->parent(), &nonUniform);
}

TEST(UniformImage, CellsAreCentredOnTheScaleValues)
{
    UniformImage image;
    // Steps of 1 in x and 10 in y give cells 1 × 10, so the rect starts half a step before the
    // first values: x -0.5, y 5.
    image.setData({0, 1, 2}, {10, 20}, {0, 1, 2, 3, 4, 5}, 0, 5);
    EXPECT_EQ(image.rect, QRectF(-0.5, 5, 3, 20));
    // The clip rectangle runs from the first to the last scale value, cutting the outer half
    // cells.
    EXPECT_EQ(image.clipRect, QRectF(0, 10, 2, 10));
    EXPECT_EQ(image.boundingRect(), image.rect);
    EXPECT_EQ(image.image.size(), QSize(3, 2));
    EXPECT_EQ(image.image.format(), QImage::Format_ARGB32);
}

TEST(UniformImage, PixelsFollowColumnMajorValues)
{
    UniformImage image;
    image.colorMap = greyMap(&image);
    // Column i, row j holds values[i * 2 + j].
    image.setData({0, 1, 2}, {10, 20}, {0, 1, 2, 3, 4, 5}, 0, 5);
    // Value 1 sits at column 0, row 1 and maps to grey 50; value 5 at column 2, row 1 maps to grey
    // 250.
    EXPECT_EQ(image.image.pixel(0, 0), grey(0));
    EXPECT_EQ(image.image.pixel(0, 1), grey(50));
    EXPECT_EQ(image.image.pixel(1, 0), grey(100));
    EXPECT_EQ(image.image.pixel(2, 1), grey(250));
}

TEST(UniformImage, NonFiniteValuesStayTransparent)
{
    UniformImage image;
    image.setData({0, 1}, {0, 1}, {1, nan, std::numeric_limits<double>::infinity(), 2}, 1, 2);
    // Pixel (0, 1) is values[1], the NaN, and pixel (1, 0) is values[2], the infinity; both become
    // fully transparent white.
    EXPECT_EQ(image.image.pixel(0, 1), 0x00FFFFFFu);
    EXPECT_EQ(image.image.pixel(1, 0), 0x00FFFFFFu);
    // A finite value keeps the default map's alpha of 200.
    EXPECT_EQ(qAlpha(image.image.pixel(0, 0)), 200);
}

TEST(UniformImage, EqualEndsTakeTheFirstColour)
{
    UniformImage image;
    // A zero-width range of 7 to 7 sends every finite value to the map's first colour.
    image.setData({0, 1}, {0, 1}, {7, 7, 7, nan}, 7, 7);
    EXPECT_EQ(image.image.pixel(0, 0), QColor(0, 0, 255, 200).rgba());
    EXPECT_EQ(image.image.pixel(1, 0), QColor(0, 0, 255, 200).rgba());
}

TEST(UniformImage, ValuesOutsideTheRangeTakeTheNearerEnd)
{
    UniformImage image;
    // Values below the range clamp to colour 0 and values above it to colour 1.
    image.setData({0, 1}, {0}, {-100, 100}, 0, 1);
    EXPECT_EQ(image.image.pixel(0, 0), QColor(0, 0, 255, 200).rgba());
    EXPECT_EQ(image.image.pixel(1, 0), QColor(255, 0, 0, 200).rgba());
}

TEST(UniformImage, EmptyScaleOrShortValuesShowNothing)
{
    UniformImage image;
    // An empty x scale leaves both the image and the rect null.
    image.setData({}, {1, 2}, {}, 0, 1);
    EXPECT_TRUE(image.image.isNull());
    EXPECT_TRUE(image.rect.isNull());
    // Two by two needs four values; three leave the image null.
    image.setData({0, 1}, {0, 1}, {1, 2, 3}, 0, 1);
    EXPECT_TRUE(image.image.isNull());
}

TEST(UniformImage, SingleScaleValueGetsAUnitCell)
{
    UniformImage image;
    // A single x value gets a cell 1 wide, from 3.5 to 4.5; the y step of 2 puts the rect from -1
    // to 3.
    image.setData({4}, {0, 2}, {1, 2}, 0, 2);
    EXPECT_EQ(image.rect, QRectF(3.5, -1, 1, 4));
    // With one x value the clip keeps the whole unit cell in x, while y is still clipped to 0 to
    // 2.
    EXPECT_EQ(image.clipRect, QRectF(3.5, 0, 1, 2));
}

class RenderedImage : public testing::Test
{
protected:
    // Each rendered test draws into a 300 × 200 area.
    DataArea area{300, 200};
};

TEST_F(RenderedImage, UniformCellsFillTheRangeWithRowZeroAtTheBottom)
{
    auto *image = new UniformImage;
    image->colorMap = greyMap(image);
    area.box->addItem(image);
    image->setData({0, 1, 2}, {10, 20}, {0, 1, 2, 3, 4, nan}, 0, 5);
    area.box->setXRange(0, 2);
    area.box->setYRange(10, 20);
    const QImage rendered = area.render();
    // Edge cells are half cells: x 0 to 0.5 and 1.5 to 2, y 10 to 15 and 15 to 20.
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.25, 12})), grey(0));
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.25, 18})), grey(50));
    EXPECT_EQ(rendered.pixel(area.pixelAt({1, 12})), grey(100));
    EXPECT_EQ(rendered.pixel(area.pixelAt({1, 18})), grey(150));
    EXPECT_EQ(rendered.pixel(area.pixelAt({1.75, 12})), grey(200));
    EXPECT_EQ(rendered.pixel(area.pixelAt({1.75, 18})), white) << "NaN cell is transparent";
    // Either side of x = 0.5, the edge between columns 0 and 1.
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.45, 10.2})), grey(0));
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.55, 10.2})), grey(100));
}

TEST_F(RenderedImage, UniformImageIsClippedToTheOuterScaleValues)
{
    auto *image = new UniformImage;
    image->colorMap = greyMap(image);
    area.box->addItem(image);
    image->setData({0, 1, 2}, {10, 20}, {0, 1, 2, 3, 4, 5}, 0, 5);
    area.box->setXRange(-1, 3);
    area.box->setYRange(0, 30);
    const QImage rendered = area.render();
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.2, 12})), grey(0));
    // Points outside 0 to 2 in x or 10 to 20 in y are clipped even though the half cells would
    // reach them.
    EXPECT_EQ(rendered.pixel(area.pixelAt({-0.2, 12})), white);
    EXPECT_EQ(rendered.pixel(area.pixelAt({1, 8})), white);
    EXPECT_EQ(rendered.pixel(area.pixelAt({2.2, 18})), white);
}

TEST_F(RenderedImage, NonUniformCellsMeetHalfwayBetweenScaleValues)
{
    auto *image = new NonUniformImage;
    image->colorMap = greyMap(image);
    area.box->addItem(image);
    // x edges 0, 0.5, 2.5, 4; y edges 0, 1, 2.
    image->setData({0, 1, 4}, {0, 2}, {0, 1, 2, 3, 4, nan}, 0, 5);
    // The rect ends at the first and last values, with no half cells beyond them.
    EXPECT_EQ(image->rect, QRectF(0, 0, 4, 2));
    area.box->setXRange(-1, 5);
    area.box->setYRange(-1, 3);
    const QImage rendered = area.render();
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.25, 0.5})), grey(0));
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.25, 1.5})), grey(50));
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.75, 0.5})), grey(100));
    // x 2.3 lies in column 1 (0.5 to 2.5), row 1: values[3] = 3, grey 150.
    EXPECT_EQ(rendered.pixel(area.pixelAt({2.3, 1.5})), grey(150));
    EXPECT_EQ(rendered.pixel(area.pixelAt({2.7, 0.5})), grey(200));
    EXPECT_EQ(rendered.pixel(area.pixelAt({3.5, 1.5})), white) << "NaN leaves no cell";
    EXPECT_EQ(rendered.pixel(area.pixelAt({4.2, 0.5})), white) << "last cell ends at the last value";
    EXPECT_EQ(rendered.pixel(area.pixelAt({-0.2, 0.5})), white) << "first cell starts at the first value";
    EXPECT_EQ(rendered.pixel(area.pixelAt({1, 2.2})), white);
}

TEST_F(RenderedImage, NonUniformImageOnFallingScales)
{
    auto *image = new NonUniformImage;
    image->colorMap = greyMap(image);
    area.box->addItem(image);
    // x edges 4, 2.5, 0.5, 0 and y edges 2, 1, 0: the scales fall, so column 0 lies at the right
    // and row 0 at the top.
    image->setData({4, 1, 0}, {2, 0}, {0, 1, 2, 3, 4, 5}, 0, 5);
    area.box->setXRange(0, 4);
    area.box->setYRange(0, 2);
    const QImage rendered = area.render();
    EXPECT_EQ(rendered.pixel(area.pixelAt({3, 1.5})), grey(0));
    EXPECT_EQ(rendered.pixel(area.pixelAt({3, 0.5})), grey(50));
    // x 0.25 is column 2 and y 0.5 is row 1: values[5] = 5, grey 250.
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.25, 0.5})), grey(250));
}

// Values of a pattern with a gap now and then, in -1 to 1.
QVector<double> patternValues(int columns, int rows)
{
    QVector<double> values;
    values.reserve(columns * rows);
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j)
            values.append((i * 7 + j * 13) % 17 == 0 ? nan : std::sin(i * 0.37) * std::cos(j * 0.53));
    }
    return values;
}

double indexPosition(int i)
{
    return i;
}

QVector<double> scaleOf(int count, double (*position)(int))
{
    QVector<double> scale;
    for (int i = 0; i < count; ++i)
        scale.append(position(i));
    return scale;
}

// columns and rows give the grid size; range is the view shown first.
struct ScreenRow
{
    std::string label;
    int columns;
    int rows;
    QRectF range; // null: the image's clip rectangle
};

const ScreenRow screenRows[] = {
    {"small_whole", 7, 5, {}},
    {"small_zoomed_out", 7, 5, QRectF(-3, -2, 14, 10)},
    {"small_zoomed_in", 7, 5, QRectF(1.3, 0.7, 2.1, 1.4)},
    {"large_indexed_whole", 1500, 800, {}},
    {"large_indexed_zoomed_in", 1500, 800, QRectF(700.2, 300.6, 37, 19)},
    {"large_indexed_panned_off_a_corner", 1500, 800, QRectF(1400, -60, 300, 200)},
};

// A pixel sampled on a cell edge may take the cell on either side: the
// painter's fixed-point sampling rounds such ties its own way.
bool showsNearby(QRgb color, const QImage &expected, int x, int y)
{
    // Searches the 3 × 3 block around (x, y) in the reference, clipped to its bounds.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint near(x + dx, y + dy);
            if (expected.rect().contains(near) && expected.pixel(near) == color)
                return true;
        }
    }
    return false;
}

class ScreenImage : public testing::TestWithParam<ScreenRow>
{
};

// The image as painted (from a copy at screen resolution) against the whole
// image scaled by the painter, to within a pixel; then again after a zoom,
// which must not reuse the copy.
TEST_P(ScreenImage, ShowsWhatThePainterScalesTheWholeImageTo)
{
    const ScreenRow &row = GetParam();
    DataArea area(300, 200);
    auto *image = new UniformImage;
    area.box->addItem(image);
    const QVector<double> values = patternValues(row.columns, row.rows);
    image->setData(scaleOf(row.columns, indexPosition), scaleOf(row.rows, indexPosition), values, -1, 1);
    // The format switches at 1 << 20 = 1,048,576 values; the product is widened to qint64 first.
    EXPECT_EQ(image->image.format(), qint64(row.columns) * row.rows >= (1 << 20) ? QImage::Format_Indexed8
                                                                                 : QImage::Format_ARGB32);
    // Pixel (3, 2) holds values[3·rows + 2], with -1 to 1 mapped to 0 to 1 by (v + 1) / 2.
    EXPECT_EQ(image->image.pixel(3, 2), ColorMap::colorAt(image->colorMap, (values[3 * row.rows + 2] + 1) / 2).rgba());

    // The second range is a fixed zoom, so the render must follow the new range rather than reuse
    // the first picture.
    for (const QRectF &range : {row.range.isNull() ? image->clipRect : row.range, QRectF(0.6, 0.4, 3, 2)}) {
        area.box->setRange(range);
        const QImage shown = area.render();
        QImage expected(shown.size(), QImage::Format_ARGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            // The reference uses the same scene transform and clip as the item, so the two can be
            // compared pixel by pixel.
            painter.setTransform(area.box->group->sceneTransform());
            painter.setClipRect(image->clipRect);
            painter.drawImage(image->rect, image->image);
        }
        // Pixels on the edges of the clip are left out: there the painter's
        // scaling routine starts its stepping in a way of its own.
        const QRectF clip = area.box->group->sceneTransform().mapRect(image->clipRect) & QRectF(shown.rect());
        // A pixel counts as on an edge when its centre is within 1.5 pixels of any side of the
        // clip.
        const auto onEdge = [&](int x, int y) {
            return std::abs(x + 0.5 - clip.left()) < 1.5 || std::abs(x + 0.5 - clip.right()) < 1.5
                || std::abs(y + 0.5 - clip.top()) < 1.5 || std::abs(y + 0.5 - clip.bottom()) < 1.5;
        };
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                differing += !onEdge(x, y) && !showsNearby(shown.pixel(x, y), expected, x, y);
        }
        EXPECT_EQ(differing, 0) << "range " << range.x() << ", " << range.y() << ", " << range.width() << " x "
                                << range.height();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ScreenImage, testing::ValuesIn(screenRows), CaseLabel());

// Edges of the cells of a scale: halfway between neighbouring values, the
// outer ones at the first and last value; a single value's cell is one unit wide.
QVector<double> edgesOf(const QVector<double> &scale)
{
    if (scale.size() == 1)
        return {scale[0] - 0.5, scale[0] + 0.5};
    QVector<double> edges{scale.first()};
    // Midpoints, e.g. {0, 1, 4} gives edges 0, 0.5, 2.5, 4: one more edge than values.
    for (int i = 1; i < scale.size(); ++i)
        edges.append((scale[i - 1] + scale[i]) / 2);
    edges.append(scale.last());
    return edges;
}

// What the image shows by definition: one filled rectangle per finite value
// between its edges, in column order, on white; those outside `range`, and
// those with a NaN edge, are left out.
QImage paintCellsAsRectangles(const DataArea &area, QSize size, const QRectF &range, const QVector<double> &xs,
                              const QVector<double> &ys, const QVector<double> &values, ColorMap *map)
{
    QImage expected(size, QImage::Format_ARGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.setTransform(area.box->group->sceneTransform());
    painter.setPen(Qt::NoPen);
    const QVector<double> xEdges = edgesOf(xs);
    const QVector<double> yEdges = edgesOf(ys);
    for (int i = 0; i < xs.size(); ++i) {
        for (int j = 0; j < ys.size(); ++j) {
            // Column-major, matching the layout setData takes.
            const double v = values[i * ys.size() + j];
            const QRectF cell =
                QRectF(QPointF(xEdges[i], yEdges[j]), QPointF(xEdges[i + 1], yEdges[j + 1])).normalized();
            // A NaN scale value makes the midpoints next to it NaN, so those cells are skipped.
            if (!std::isfinite(v) || !cell.intersects(range) || std::isnan(cell.width()) || std::isnan(cell.height()))
                continue;
            painter.setBrush(ColorMap::colorAt(map, (v + 1) / 2));
            painter.drawRect(cell);
        }
    }
    return expected;
}

struct CellLayoutRow
{
    std::string label;
    QVector<double> xs;
    QVector<double> ys;
    QRectF range;
    // Areas are 300 × 200 unless a row sets another size.
    QSize area{300, 200};
};

double risingUnevenly(int i)
{
    // Spacing grows slowly: position 1000 lies at 1000 + 500 = 1500.
    return i + i * i / 2000.0;
}

double fallingUnevenly(int j)
{
    // Falls ever faster: position 1000 lies at -1500 - 333.3 = -1833.3.
    return -1.5 * j - j * j / 3000.0;
}

// From 1100 x 1000 values on, the image keeps indices into its colours.
const int largeColumns = 1100;
// 1100 × 1000 = 1,100,000 values, over the 1 << 20 that ScreenImage checks for UniformImage.
const int largeRows = 1000;

// Rows cover rising, falling and mixed scales, a zero-width cell, single rows and columns, NaN
// scale values, and cells larger or smaller than a pixel.
const CellLayoutRow cellLayoutRows[] = {
    {"rising", {0, 1, 3, 7, 8}, {0, 0.5, 2, 2.2}, QRectF(-1, -1, 10, 4.5)},
    {"falling", {8, 7, 3, 1, 0}, {2.2, 2, 0.5, 0}, QRectF(-1, -1, 10, 4.5)},
    {"rising_and_falling", {0, 1, 3, 7, 8}, {2.2, 2, 0.5, 0}, QRectF(-1, -1, 10, 4.5)},
    {"zoomed_in", {0, 1, 3, 7, 8}, {0, 0.5, 2, 2.2}, QRectF(2.1, 0.3, 3.2, 1.1)},
    {"repeated_scale_value", {0, 1, 1, 2, 4}, {0, 1, 3}, QRectF(-1, -1, 6, 5)},
    {"single_row", {0, 1, 3}, {5}, QRectF(-1, 4, 5, 2)},
    {"single_column", {2}, {0, 1, 3}, QRectF(1, -1, 2, 5)},
    {"not_monotonic", {0, 2, 1, 4, 3.5}, {0, 3, 1}, QRectF(-1, -1, 6, 5)},
    {"nan_scale_values", {0, 1, nan, 7, 8}, {0, nan, 2, 2.2}, QRectF(-1, -1, 10, 4.5)},
    {"nan_first_and_last_scale_values", {nan, 1, 3, 7, nan}, {nan, 0.5, 2, 2.2, nan}, QRectF(-1, -1, 10, 4.5)},
    {"nan_between_values_that_turn_back", {0, 2, nan, 1, 4}, {0, 3, 1}, QRectF(-1, -1, 6, 5)},
    {"large_zoomed_in", scaleOf(largeColumns, risingUnevenly), scaleOf(largeRows, fallingUnevenly),
     QRectF(700.3, -1240.6, 37, 24)},
    {"cells_smaller_than_pixels", scaleOf(700, risingUnevenly), scaleOf(450, fallingUnevenly), {}},
    {"window_sized", scaleOf(40, risingUnevenly), scaleOf(30, fallingUnevenly), {}, QSize(1200, 750)},
};

class NonUniformCellLayout : public testing::TestWithParam<CellLayoutRow>
{
};

// Shown after a picture of other values, and again after a pan: neither may
// reuse the copy made for the screen before.
TEST_P(NonUniformCellLayout, ShowsEachValueAsARectangleBetweenItsEdges)
{
    const CellLayoutRow &row = GetParam();
    DataArea area(row.area.width(), row.area.height());
    auto *image = new NonUniformImage;
    area.box->addItem(image);
    const QVector<double> values = patternValues(row.xs.size(), row.ys.size());
    QVector<double> others = values;
    for (double &value : others)
        value = -value;
    // The negated values are drawn first so a render that reused the earlier picture would show
    // the wrong colours.
    image->setData(row.xs, row.ys, others, -1, 1);
    // With no row range, the whole image is shown; normalized corrects falling scales.
    const QRectF range = row.range.isNull() ? image->rect.normalized() : row.range;
    area.box->setRange(range);
    area.render();
    image->setData(row.xs, row.ys, values, -1, 1);

    // The second pass pans by a third of the width and a quarter of the height.
    for (const QRectF &shownRange : {range, range.translated(range.width() / 3, -range.height() / 4)}) {
        area.box->setRange(shownRange);
        const QImage shown = area.render();
        // The reference range is one unit wider on each side so cells partly in view are painted
        // too.
        const QImage expected = paintCellsAsRectangles(area, shown.size(), shownRange.adjusted(-1, -1, 1, 1), row.xs,
                                                       row.ys, values, image->colorMap);
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                differing += !showsNearby(shown.pixel(x, y), expected, x, y);
        }
        EXPECT_EQ(differing, 0) << "range " << shownRange.x() << ", " << shownRange.y();
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, NonUniformCellLayout, testing::ValuesIn(cellLayoutRows), CaseLabel());

TEST_F(RenderedImage, NonUniformCellsOfAScaleThatTurnsBackOverlapInColumnOrder)
{
    auto *image = new NonUniformImage;
    image->colorMap = greyMap(image);
    area.box->addItem(image);
    // x edges 0, 1, 1.5, 1: the last cell lies over the one before it.
    image->setData({0, 2, 1}, {0, 2}, {0, 1, 2, 3, 4, 5}, 0, 5);
    area.box->setXRange(-1, 3);
    area.box->setYRange(-1, 3);
    const QImage rendered = area.render();
    EXPECT_EQ(rendered.pixel(area.pixelAt({0.5, 0.5})), grey(0));
    // Columns 1 and 2 cover 1 to 1.5; column 2 is painted later and wins: values[4], grey 200.
    EXPECT_EQ(rendered.pixel(area.pixelAt({1.25, 0.5})), grey(200));
    EXPECT_EQ(rendered.pixel(area.pixelAt({1.25, 1.5})), grey(250));
    // The last cell ends at 1.5, so x 1.75 is empty.
    EXPECT_EQ(rendered.pixel(area.pixelAt({1.75, 0.5})), white) << "no cell beyond 1.5";
}

struct SameValuesRow
{
    std::string label;
    int columns;
    int rows;
    QRectF range;
};

const SameValuesRow sameValuesRows[] = {
    {"small", 7, 5, QRectF(0, 0, 6, 4)},
    {"large_indexed", largeColumns, largeRows, QRectF(600.2, 500.7, 30, 20)},
};

class ImagesOfTheSameValues : public testing::TestWithParam<SameValuesRow>
{
};

// On evenly spaced scales both images lay out the cells alike, so the two
// pictures agree in every cell, transparency and non-finite values included.
TEST_P(ImagesOfTheSameValues, ShowTheSameColours)
{
    const SameValuesRow &row = GetParam();
    const QVector<double> xs = scaleOf(row.columns, indexPosition);
    const QVector<double> ys = scaleOf(row.rows, indexPosition);
    const QVector<double> values = patternValues(row.columns, row.rows);
    DataArea uniformArea(300, 200);
    DataArea nonUniformArea(300, 200);
    auto *uniform = new UniformImage;
    auto *nonUniform = new NonUniformImage;
    uniformArea.box->addItem(uniform);
    nonUniformArea.box->addItem(nonUniform);
    uniform->setData(xs, ys, values, -1, 1);
    nonUniform->setData(xs, ys, values, -1, 1);
    uniformArea.box->setRange(row.range);
    nonUniformArea.box->setRange(row.range);
    const QImage uniformShown = uniformArea.render();
    const QImage nonUniformShown = nonUniformArea.render();

    int cells = 0;
    // Samples each integer scale value inside the range.
    for (int i = int(std::ceil(row.range.left())); i <= int(row.range.right()); ++i) {
        for (int j = int(std::ceil(row.range.top())); j <= int(row.range.bottom()); ++j) {
            // A quarter cell off the value, inside the range.
            const QPointF inside(i + (i < row.range.right() - 0.5 ? 0.25 : -0.25),
                                 j + (j < row.range.bottom() - 0.5 ? 0.25 : -0.25));
            const QPoint pixel = uniformArea.pixelAt(inside);
            // Both areas have the same size and range, so a point must map to the same pixel in
            // each.
            ASSERT_EQ(pixel, nonUniformArea.pixelAt(inside));
            EXPECT_EQ(nonUniformShown.pixel(pixel), uniformShown.pixel(pixel)) << "cell " << i << ", " << j;
            ++cells;
        }
    }
    // Ensures enough cells were sampled: the small row gives 7 × 5 = 35.
    EXPECT_GT(cells, 30);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImagesOfTheSameValues, testing::ValuesIn(sameValuesRows), CaseLabel());

TEST_F(RenderedImage, NonUniformSingleColumnIsOneUnitWide)
{
    auto *image = new NonUniformImage;
    image->colorMap = greyMap(image);
    area.box->addItem(image);
    // y edges 0, 0.5, 2, 3.
    image->setData({2}, {0, 1, 3}, {0, 1, 2}, 0, 5);
    // The lone x value 2 gets x 1.5 to 2.5; y edges run from 0 to 3.
    EXPECT_EQ(image->rect, QRectF(1.5, 0, 1, 3));
    area.box->setXRange(1, 3);
    area.box->setYRange(-1, 4);
    const QImage rendered = area.render();
    EXPECT_EQ(rendered.pixel(area.pixelAt({1.6, 0.25})), grey(0));
    // y 1.5 is row 1 (0.5 to 2): value 1, grey 50.
    EXPECT_EQ(rendered.pixel(area.pixelAt({2.4, 1.5})), grey(50));
    EXPECT_EQ(rendered.pixel(area.pixelAt({2, 2.8})), grey(100));
    EXPECT_EQ(rendered.pixel(area.pixelAt({1.4, 1.5})), white);
    EXPECT_EQ(rendered.pixel(area.pixelAt({2.6, 1.5})), white);
    EXPECT_EQ(rendered.pixel(area.pixelAt({2, 3.2})), white);
}

struct NanScaleRectRow
{
    std::string label;
    QVector<double> xs;
    QVector<double> ys;
    QRectF rect;
};

const NanScaleRectRow nanScaleRectRows[] = {
    // Cell edges x 0, 0.5, -, -; y -, -, 1.5, 2.
    {"nan_last_and_first_values", {0, 1, nan}, {nan, 1, 2}, QRectF(QPointF(0, 1.5), QPointF(0.5, 2))},
    // Cell edges x 0, 1, -, -, 3.5, 4.
    {"nan_inner_value", {0, 2, nan, 3, 4}, {0, 2}, QRectF(0, 0, 4, 2)},
    {"no_cell_with_two_edges", {0, nan, 4}, {0, 2}, QRectF()},
    {"only_nan_values", {nan, nan}, {0, 2}, QRectF()},
    {"single_nan_value", {nan}, {0, 2}, QRectF()},
};

class NonUniformNanScale : public testing::TestWithParam<NanScaleRectRow>
{
};

// The bounding rectangle spans the cells that have two edges, never NaN.
TEST_P(NonUniformNanScale, BoundsTheCellsThatHaveEdges)
{
    const NanScaleRectRow &row = GetParam();
    NonUniformImage image;
    // Every value is 1, so only the scale values decide the cells.
    image.setData(row.xs, row.ys, QVector<double>(row.xs.size() * row.ys.size(), 1), 0, 1);
    EXPECT_EQ(image.boundingRect(), row.rect);
    // The rect must never take a NaN size from the NaN scale values.
    EXPECT_FALSE(std::isnan(image.rect.width()) || std::isnan(image.rect.height()));
}

INSTANTIATE_TEST_SUITE_P(Scales, NonUniformNanScale, testing::ValuesIn(nanScaleRectRows), CaseLabel());

TEST(NonUniformImage, EmptyScaleShowsNothing)
{
    NonUniformImage image;
    // An empty y scale leaves both the rect and the image null.
    image.setData({0, 1}, {}, {}, 0, 1);
    EXPECT_TRUE(image.rect.isNull());
    EXPECT_TRUE(image.image.isNull());
}

} // namespace
