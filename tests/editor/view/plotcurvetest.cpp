/*
 * Tests PlotCurveItem on its own and drawn inside a DataArea. The first tests check the default
 * pen and flags, that setData builds a path through the points in their given order, and that
 * non-finite points stay in points but are left out of the path and bounds. The rendering tests
 * add a curve to area.box, set the range, render an image and read pixels: whether point markers
 * appear depending on autoMarkers, showMarkers and point spacing, how large the markers are, and
 * that drawing stops at the view range.
 */
#include "dataarea.h"
#include "plotcurveitem.h"

#include "caselabel.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Points at x 0, 1, up to count - 1, all at height y, so their spacing in pixels depends only on
// the x range.
QVector<QPointF> flatPoints(int count, double y)
{
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.append(QPointF(i, y));
    return points;
}

TEST(PlotCurveItem, StartsWithABlueCosmeticPenAndNoData)
{
    const PlotCurveItem curve;
    EXPECT_EQ(curve.pen.color(), QColor(Qt::blue));
    EXPECT_TRUE(curve.pen.isCosmetic());
    EXPECT_DOUBLE_EQ(curve.pen.widthF(), 0.9);
    EXPECT_EQ(curve.boundingRect(), QRectF(0, 0, 0, 0));
    EXPECT_FALSE(curve.showMarkers);
    EXPECT_TRUE(curve.autoMarkers);
}

TEST(PlotCurveItem, PathRunsThroughThePointsInOrder)
{
    PlotCurveItem curve;
    curve.setData({{0, 1}, {2, -3}, {1, 5}});
    ASSERT_EQ(curve.path().elementCount(), 3);
    EXPECT_TRUE(curve.path().elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(curve.path().elementAt(1)), QPointF(2, -3));
    EXPECT_EQ(QPointF(curve.path().elementAt(2)), QPointF(1, 5));
    // The bounds span x 0 to 2 and y -3 to 5, giving width 2 and height 8.
    EXPECT_EQ(curve.boundingRect(), QRectF(0, -3, 2, 8));

    curve.setData({});
    EXPECT_TRUE(curve.path().isEmpty());
    EXPECT_EQ(curve.boundingRect(), QRectF());
}

TEST(PlotCurveItem, NonFinitePointsAreLeftOutOfPathAndBounds)
{
    PlotCurveItem curve;
    curve.setData({{nan, 100}, {0, 1}, {1, nan}, {2, 3}});
    // Only (0, 1) and (2, 3) are finite, so the path has two elements and the bounds run from (0,
    // 1) to (2, 3).
    EXPECT_EQ(curve.path().elementCount(), 2);
    EXPECT_EQ(curve.boundingRect(), QRectF(0, 1, 2, 2));
    // points still holds all four inputs; only the drawn path and the bounds leave the non-finite
    // ones out.
    EXPECT_EQ(curve.points.size(), 4);
}

// Markers sit on a flat line at row 100 of a 300 x 200 data area; the line
// itself never reaches rows 98 or 101.
int markerPixels(const QImage &image)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        for (int y : {98, 101}) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++count;
        }
    }
    return count;
}

struct MarkerRow
{
    std::string label;
    int points;
    bool autoMarkers;
    bool showMarkers;
    double zoomRight; // 0 keeps the auto range
    bool expected;
};

const MarkerRow markerRows[] = {
    {"points_apart_more_than_8_pixels", 31, true, false, 0, true},
    {"points_7_5_pixels_apart", 40, true, false, 0, false},
    {"zoomed_in_points_spread_out", 40, true, false, 19.5, true},
    {"rule_off_follows_the_flag_on", 40, false, true, 0, true},
    {"rule_off_follows_the_flag_off", 31, false, false, 0, false},
    {"single_point_cannot_decide", 1, true, true, 0, true},
    {"single_point_without_flag", 1, true, false, 0, false},
};

class CurveMarkers : public testing::TestWithParam<MarkerRow>
{
};

TEST_P(CurveMarkers, ShowWhenVisiblePointsLieApart)
{
    const MarkerRow &row = GetParam();
    DataArea area(300, 200);
    auto *curve = new PlotCurveItem;
    area.box->addItem(curve);
    // A flat curve at y 3 (the auto range shows 0 to 6) still decides by spacing.
    curve->setData(flatPoints(row.points, 3));
    curve->autoMarkers = row.autoMarkers;
    curve->showMarkers = row.showMarkers;
    // The auto range is fitted after the data and flags are set; the zoom, where a row asks for
    // one, then replaces only the x range.
    area.box->updateAutoRange();
    if (row.zoomRight > 0)
        area.box->setXRange(-0.5, row.zoomRight);
    // y 3 is the middle of the auto range 0 to 6, so it lands on row 100 of 200, the row
    // markerPixels searches around.
    ASSERT_EQ(area.pixelAt({0, 3}).y(), 100);

    const QImage image = area.render();
    EXPECT_EQ(markerPixels(image) > 0, row.expected);
    // The line itself is drawn in every case.
    if (row.points > 1) {
        // x 0.5 lies between the first two points, so a coloured pixel there comes from the line,
        // not from a marker.
        EXPECT_NE(image.pixel(area.pixelAt({0.5, 3}).x(), 100), qRgb(255, 255, 255));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CurveMarkers, testing::ValuesIn(markerRows), CaseLabel());

TEST(PlotCurveItem, MarkersKeepTheirPixelSizeAndSitOnThePoints)
{
    DataArea area(300, 200);
    auto *curve = new PlotCurveItem;
    area.box->addItem(curve);
    curve->setData({{0, 0}, {10, 0}});
    curve->autoMarkers = false;
    curve->showMarkers = true;
    // x -10..20 over 300 pixels gives 10 pixels a unit, and y -1..1 over 200 puts y 0 on row 100,
    // so (10, 0) lands at (200, 100).
    area.box->setRange(QRectF(-10, -1, 30, 2));
    const QImage image = area.render();
    const QPoint point = area.pixelAt({10, 0});
    EXPECT_EQ(point, QPoint(200, 100));
    // Two rows above the point lies inside the marker, which must read as strongly blue and low in
    // red.
    const QRgb centre = image.pixel(200, 98);
    EXPECT_GT(qBlue(centre), 200);
    EXPECT_LT(qRed(centre), 128);
    // 5 pixels across: nothing 4 pixels off the point.
    EXPECT_EQ(image.pixel(200, 96), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(204, 98), qRgb(255, 255, 255));
}

TEST(PlotCurveItem, DrawingIsClippedToTheViewRange)
{
    DataArea area(300, 200);
    auto *curve = new PlotCurveItem;
    area.box->addItem(curve);
    curve->setData({{0, 0}, {10, 0}});
    // x 2..8 over 300 pixels is 50 pixels a unit, so the line from x 0 to x 10 would reach 100
    // pixels past each side of the area.
    area.box->setRange(QRectF(2, -1, 6, 2));
    // The line runs on beyond both sides of the data area, where nothing may show.
    const int margin = 50;
    const QImage image = area.render(margin);
    // The image has margin pixels around the data area, so row margin + 100 is y 0 and column
    // margin + 150 is x 5.
    const int row = margin + 100;
    EXPECT_NE(image.pixel(margin + 150, row), qRgb(255, 255, 255));
    // Columns 20 pixels left of the area and 20 pixels right of its 300-pixel width; both rows the
    // line can touch are checked.
    for (int x : {margin - 20, margin + 320}) {
        EXPECT_EQ(image.pixel(x, row), qRgb(255, 255, 255)) << "x " << x;
        EXPECT_EQ(image.pixel(x, row - 1), qRgb(255, 255, 255)) << "x " << x;
    }
}

} // namespace
