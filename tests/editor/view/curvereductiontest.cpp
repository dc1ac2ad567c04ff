// The reduced drawing of a curve against the polyline through every point,
// both rendered at screen resolution.
#include "dataarea.h"
#include "plotcurveitem.h"

#include "caselabel.h"

#include <QGraphicsItemGroup>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr int width = 300;
constexpr int height = 200;
const double nan = std::numeric_limits<double>::quiet_NaN();

// Noise with a tall spike every 2003 points, the kind of data that shows any
// point a drawing skips.
double spiky(int i)
{
    const double noise = std::sin(i * 12.9898) * 0.3;
    return i % 2003 == 0 ? 4 + noise : noise;
}

QVector<QPointF> spikyCurve(int count)
{
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.append(QPointF(i * 0.01, spiky(i)));
    return points;
}

// x sweeps back and forth over the same stretch three times.
QVector<QPointF> sweepingCurve(int count)
{
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.append(QPointF(50 + 50 * std::sin(i * 0.0007), spiky(i)));
    return points;
}

QVector<QPointF> withNanGaps(QVector<QPointF> points)
{
    for (int i = 0; i < points.size(); i += 50) {
        for (int k = i; k < std::min(i + 5, int(points.size())); ++k)
            points[k].setY(nan);
    }
    points[1].setX(nan);
    return points;
}

struct ReductionRow
{
    std::string label;
    QVector<QPointF> points;
    QRectF range; // null: the auto range
};

const ReductionRow reductionRows[] = {
    {"dense_spiky_whole_range", spikyCurve(100000), {}},
    {"zoomed_in_few_points_per_column", spikyCurve(100000), QRectF(99.5, -1, 3, 6)},
    {"zoomed_in_on_spikes", spikyCurve(100000), QRectF(200, -1, 300, 6)},
    {"panned_past_the_start", spikyCurve(100000), QRectF(-400, -1, 600, 6)},
    {"panned_past_the_end", spikyCurve(100000), QRectF(900, -1, 600, 6)},
    {"range_lower_than_the_data", spikyCurve(20000), QRectF(0, -0.2, 200, 0.3)},
    {"unsorted_x", sweepingCurve(100000), {}},
    {"unsorted_x_zoomed_in", sweepingCurve(100000), QRectF(60, -1, 10, 6)},
    {"nan_gaps", withNanGaps(spikyCurve(100000)), {}},
    {"nan_gaps_zoomed_in", withNanGaps(spikyCurve(100000)), QRectF(100, -1, 2, 6)},
    {"one_point", {{1, 1}}, QRectF(0, 0, 2, 2)},
    {"two_points", {{1, 1}, {2, 3}}, {}},
    {"two_points_in_one_column", {{1, 1}, {1.001, 3}}, QRectF(0, 0, 2, 4)},
    {"two_points_across_the_range", {{-10, 0}, {10, 1}}, QRectF(-1, 0, 2, 1)},
};

// First and last row of columns `from` to `to` whose ink is more than faint;
// -1 when none.
std::pair<int, int> inkedSpan(const QImage &image, int from, int to)
{
    int top = -1, bottom = -1;
    for (int x = std::max(from, 0); x <= std::min(to, image.width() - 1); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 200) {
                top = top < 0 ? y : std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {top, bottom};
}

std::pair<int, int> inkedSpan(const QImage &image, int x)
{
    return inkedSpan(image, x, x);
}

// Every inked column of `image` is inked within the span that `other` inks in
// the same column or a neighbour: the reach of the antialiased pen, whose
// edge pixels depend on the slope of the segment that passes. Returns the
// number of inked columns.
int expectInkedWithin(const QImage &image, const QImage &other, const char *which)
{
    int inkedColumns = 0;
    for (int x = 0; x < image.width(); ++x) {
        const auto [top, bottom] = inkedSpan(image, x);
        if (top < 0)
            continue;
        ++inkedColumns;
        const auto [otherTop, otherBottom] = inkedSpan(other, x - 1, x + 1);
        EXPECT_GE(otherTop, 0) << which << " column " << x;
        EXPECT_GE(top, otherTop - 1) << which << " column " << x;
        EXPECT_LE(bottom, otherBottom + 1) << which << " column " << x;
    }
    return inkedColumns;
}

class CurveReductionDrawing : public testing::TestWithParam<ReductionRow>
{
};

TEST_P(CurveReductionDrawing, InksTheSameColumnsAsEveryPoint)
{
    const ReductionRow &row = GetParam();
    DataArea area(width, height);
    auto *curve = new PlotCurveItem;
    area.box->addItem(curve);
    curve->autoMarkers = false;
    curve->setData(row.points);
    area.box->updateAutoRange();
    if (!row.range.isNull())
        area.box->setRange(row.range);
    const QImage reduced = area.render();

    QImage full(width, height, QImage::Format_ARGB32);
    full.fill(Qt::white);
    {
        QPainter painter(&full);
        painter.setTransform(area.box->group->sceneTransform());
        painter.setClipRect(area.box->range);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(curve->pen);
        painter.drawPath(curve->path());
    }

    const int inkedColumns = expectInkedWithin(full, reduced, "every point");
    expectInkedWithin(reduced, full, "reduced");
    if (row.points.size() > 1) {
        EXPECT_GT(inkedColumns, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CurveReductionDrawing, testing::ValuesIn(reductionRows), CaseLabel());

// The reduction is kept between paints; a change of the view range or of the
// data makes it anew.
TEST(CurveReductionDrawing, FollowsTheViewRangeAndTheData)
{
    DataArea area(width, height);
    auto *curve = new PlotCurveItem;
    area.box->addItem(curve);
    curve->autoMarkers = false;
    curve->setData({{0, 0}, {1, 0}, {2, 1}, {3, 1}});
    area.box->setRange(QRectF(0, -1, 1, 2));
    EXPECT_NEAR(inkedSpan(area.render(), 150).first, 100, 1);
    area.box->setRange(QRectF(2, 0.5, 1, 2));
    EXPECT_NEAR(inkedSpan(area.render(), 150).first, 150, 1);
    curve->setData({{0, 2}, {3, 2}});
    EXPECT_NEAR(inkedSpan(area.render(), 150).first, 50, 1);
}

} // namespace
