/*
 * Tests AxisItem, the axis that picks tick values, draws grid lines and values, and can carry a
 * colour stripe. Table tests give a range and a length and expect ticks on round steps. Another
 * test walks the X axis through many lengths to show that its value labels never overlap. Direct
 * tests cover tickSpacing, range ordering, explicit tick levels and the sizes across the axis.
 * Pixel tests paint an axis into a white QImage with a linked view or a gradient and check chosen
 * pixels. The last test checks that a context-menu request is accepted without a popup.
 */
#include "axisitem.h"

#include <QFontMetrics>

#include "caselabel.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// length is the width for the X axis and the height for the Y axis and the colour bar.
struct TickRow
{
    std::string label;
    AxisItem::Orientation orientation;
    double min;
    double max;
    double length;
    std::vector<double> ticks;
};

// For example, 0 to 1 on 300 pixels steps by 0.2 and gives six ticks, while on 100 pixels only 0
// and 1 remain. -0.5 to 10.5 starts at the first multiple of 2, which is 0, and a range of zero
// width gives no ticks.
const TickRow tickRows[] = {
    {"unit_range_on_300_pixels", AxisItem::XAxis, 0, 1, 300, {0, 0.2, 0.4, 0.6, 0.8, 1}},
    {"short_axis_keeps_two_steps", AxisItem::XAxis, 0, 1, 100, {0, 1}},
    {"whole_numbers", AxisItem::XAxis, 3, 7, 250, {3, 4, 5, 6, 7}},
    {"first_tick_rounds_up", AxisItem::XAxis, -0.5, 10.5, 400, {0, 2, 4, 6, 8, 10}},
    {"hundreds", AxisItem::XAxis, 0, 1000, 400, {0, 200, 400, 600, 800, 1000}},
    {"y_axis_uses_its_height", AxisItem::YAxis, 0, 1, 300, {0, 0.2, 0.4, 0.6, 0.8, 1}},
    {"colour_bar_uses_its_height", AxisItem::ColorBar, 0, 1, 100, {0, 1}},
    {"negative_range", AxisItem::YAxis, -7, -3, 250, {-7, -6, -5, -4, -3}},
    {"empty_range", AxisItem::XAxis, 4, 4, 300, {}},
};

class AxisTicks : public testing::TestWithParam<TickRow>
{
};

TEST_P(AxisTicks, FallOnRoundSteps)
{
    const TickRow &row = GetParam();
    AxisItem axis(row.orientation);
    // The width is held at the minimum for vertical axes so that only the length under test
    // changes.
    if (row.orientation == AxisItem::XAxis)
        axis.resize(row.length, 15);
    else
        axis.resize(axis.minimumWidth(), row.length);
    axis.setRange(row.min, row.max);
    const QList<double> ticks = axis.computeTicks();
    ASSERT_EQ(ticks.size(), int(row.ticks.size()));
    for (int i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR(ticks[i], row.ticks[i], 1e-12) << "tick " << i;
}

INSTANTIATE_TEST_SUITE_P(Rows, AxisTicks, testing::ValuesIn(tickRows), CaseLabel());

struct XValuesRow
{
    const char *label;
    double min;
    double max;
};

class XAxisValues : public testing::TestWithParam<XValuesRow>
{
};

// Every length from a stub to a wide plot: the values under the X axis stand apart.
TEST_P(XAxisValues, NeverOverlapAtAnyLength)
{
    // Labels are measured in the application font as QString::number(tick, 'g', 6) formats them.
    const QFontMetrics metrics(QApplication::font());
    AxisItem axis(AxisItem::XAxis);
    axis.setRange(GetParam().min, GetParam().max);
    for (int length = 20; length <= 1200; length += 5) {
        axis.resize(length, axis.minimumHeight());
        const QList<double> ticks = axis.computeTicks();
        for (int i = 0; i + 1 < ticks.size(); ++i) {
            const auto extent = [&](double tick) {
                // Maps a tick linearly onto the length: on 0 to 1 and 300 pixels, 0.5 lands at
                // 150.
                const double centre = length * (tick - axis.min) / (axis.max - axis.min);
                const double half = metrics.horizontalAdvance(QString::number(tick, 'g', 6)) / 2.0;
                return std::make_pair(centre - half, centre + half);
            };
            // One label's right edge must lie strictly left of the next label's left edge.
            EXPECT_LT(extent(ticks[i]).second, extent(ticks[i + 1]).first)
                << QString::number(ticks[i], 'g', 6).toStdString() << " and "
                << QString::number(ticks[i + 1], 'g', 6).toStdString() << " at " << length << " pixels";
        }
    }
}

// The ranges include long labels on small steps (1e6 to 1e6 + 500, 1000 to 1000.1) and tiny or
// negative exponents.
INSTANTIATE_TEST_SUITE_P(Ranges, XAxisValues,
                         testing::Values(XValuesRow{"Unit", 0, 1}, XValuesRow{"Thousands", 0, 4000},
                                         XValuesRow{"MillionsWithSmallSteps", 1e6, 1e6 + 500},
                                         XValuesRow{"Thousandths", 1e-4, 2e-4},
                                         XValuesRow{"NegativeExponents", -1.5e-5, -1e-5},
                                         XValuesRow{"FineStepsOfThousands", 1000, 1000.1}),
                         CaseLabel());

TEST(AxisTickSpacing, StepsFromRawSpacing)
{
    // A raw spacing equal to a candidate moves on to the next: 0..20 on 500 px is raw 2, step 5.
    EXPECT_EQ(AxisItem::tickSpacing(0, 20, 500), 5.0);
    // The range's order does not change the step.
    EXPECT_EQ(AxisItem::tickSpacing(20, 0, 500), 5.0);
    // 0 to 1e-6 on 300 pixels gives a step of 2e-7, compared with a tolerance for rounding.
    EXPECT_DOUBLE_EQ(*AxisItem::tickSpacing(0, 1e-6, 300), 2e-7);
}

TEST(AxisTickSpacing, NoneForEmptyOrNonFiniteRanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // tickSpacing gives an empty result, tested as false, for a zero-width range, a NaN or an
    // infinite end.
    EXPECT_FALSE(AxisItem::tickSpacing(2, 2, 300));
    EXPECT_FALSE(AxisItem::tickSpacing(0, nan, 300));
    EXPECT_FALSE(AxisItem::tickSpacing(-infinity, 1, 300));
}

TEST(AxisItem, RangeIsStoredInOrder)
{
    AxisItem axis(AxisItem::XAxis);
    // Reversed bounds are swapped, so min is always the smaller.
    axis.setRange(5, 2);
    EXPECT_EQ(axis.min, 2);
    EXPECT_EQ(axis.max, 5);
    axis.setRange(-1, 3);
    EXPECT_EQ(axis.min, -1);
    EXPECT_EQ(axis.max, 3);
}

TEST(AxisItem, ExplicitTicksWinOverTheRange)
{
    AxisItem axis(AxisItem::XAxis);
    axis.resize(300, 15);
    // Explicit levels replace computed ticks, even after the range collapses to a single value.
    axis.setTickLevels({1, 10, 100});
    axis.setTickLabels({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(axis.computeTicks(), (QList<double>{1, 10, 100}));
    axis.setRange(4, 4);
    EXPECT_EQ(axis.computeTicks(), (QList<double>{1, 10, 100}));
}

TEST(AxisItem, SizeIsFixedAcrossTheAxis)
{
    const AxisItem y(AxisItem::YAxis);
    const AxisItem x(AxisItem::XAxis);
    const AxisItem bar(AxisItem::ColorBar);
    // Across the axis the size is fixed: 60 pixels wide for Y, 80 for the colour bar.
    EXPECT_EQ(y.minimumWidth(), 60);
    EXPECT_EQ(y.maximumWidth(), 60);
    EXPECT_EQ(bar.minimumWidth(), 80);
    EXPECT_EQ(bar.maximumWidth(), 80);
    // Room for a line of values below the reach of the Y axis's lowest value.
    EXPECT_GE(x.minimumHeight(), 1.5 * QFontMetrics(QApplication::font()).height());
    EXPECT_EQ(x.maximumHeight(), x.minimumHeight());
}

TEST(AxisItem, GrowsAcrossTheAxisForWideValuesAndATitle)
{
    AxisItem y(AxisItem::YAxis);
    y.resize(60, 300);
    y.setRange(0, 1);
    const double narrow = y.minimumWidth();
    // Values up to seven digits make the labels, and so the axis, wider.
    y.setRange(-1234567, 9876543);
    const double wide = y.minimumWidth();
    EXPECT_GT(wide, narrow);
    y.setLabel(QStringLiteral("Voltage"));
    EXPECT_GE(y.minimumWidth(), wide + QFontMetrics(QApplication::font()).height());
    // Width stays fixed even as it grows: the minimum and the maximum move together.
    EXPECT_EQ(y.maximumWidth(), y.minimumWidth());

    AxisItem x(AxisItem::XAxis);
    const double unlabelled = x.minimumHeight();
    x.setLabel(QStringLiteral("Time"));
    EXPECT_GE(x.minimumHeight(), unlabelled + QFontMetrics(QApplication::font()).height());
}

// Paints one axis into a white image with the axis's origin at `origin`.
QImage paintAxis(AxisItem &axis, QSize imageSize, QPoint origin)
{
    // Filling with white makes untouched pixels exactly qRgb(255, 255, 255), alpha included, so
    // isWhite can compare them directly.
    QImage image(imageSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(origin);
    // The axis paints without a style option or widget.
    axis.paint(&painter, nullptr, nullptr);
    return image;
}

bool isWhite(QRgb pixel)
{
    return pixel == qRgb(255, 255, 255);
}

// A grid line: black at alpha 0.1 over white.
bool isGridGrey(QRgb pixel)
{
    // Black at 10% over white gives about 255 × 0.9 = 229.5, so 225 to 254 passes, and red equal
    // to blue rules out coloured pixels.
    return qRed(pixel) >= 225 && qRed(pixel) < 255 && qRed(pixel) == qBlue(pixel);
}

class LinkedAxis : public testing::Test
{
protected:
    // The linked view gives the grid lines their reach: 300 by 100, so grid lines span 100 pixels
    // from the axis into the plot.
    QGraphicsWidget view;
    AxisItem xAxis{AxisItem::XAxis};
    AxisItem yAxis{AxisItem::YAxis};

    void SetUp() override
    {
        view.resize(300, 100);
        xAxis.linkedView = &view;
        xAxis.resize(300, 15);
        xAxis.setRange(0, 1);
        yAxis.linkedView = &view;
        yAxis.resize(60, 100);
        yAxis.setRange(0, 1);
    }
};

TEST_F(LinkedAxis, XGridLinesCrossTheViewAboveEachTick)
{
    // Axis at y 110 of the image; the view above it from y 10 to 110.
    const QImage image = paintAxis(xAxis, QSize(320, 150), QPoint(0, 110));
    // Ticks at 0, 0.2, ... on 300 pixels fall every 60 pixels; 30 and 90 lie between them and must
    // stay white.
    for (int x : {0, 60, 120, 180, 240}) {
        EXPECT_TRUE(isGridGrey(image.pixel(x, 20))) << "x " << x;
        EXPECT_TRUE(isGridGrey(image.pixel(x, 100))) << "x " << x;
    }
    EXPECT_TRUE(isWhite(image.pixel(30, 50)));
    EXPECT_TRUE(isWhite(image.pixel(90, 50)));
    // Nothing above the view.
    EXPECT_TRUE(isWhite(image.pixel(60, 5)));
    EXPECT_EQ(image.pixel(150, 110), qRgb(0, 0, 0)) << "axis line";
}

TEST_F(LinkedAxis, YGridLinesRunRightOfTheAxisWithYUpward)
{
    // On a height of 100, 0.2 lies 20 pixels above the bottom, 80 below the top; the image origin
    // at y 10 shifts both by 10.
    yAxis.setTickLevels({0, 0.2});
    const QImage image = paintAxis(yAxis, QSize(400, 120), QPoint(0, 10));
    // 0 at the bottom, 0.2 at 80 pixels down.
    for (int y : {10 + 100, 10 + 80}) {
        EXPECT_TRUE(isGridGrey(image.pixel(100, y))) << "y " << y;
        // x 355 lies inside the 60-pixel axis plus the 300-pixel view, so the lines run across the
        // whole view.
        EXPECT_TRUE(isGridGrey(image.pixel(355, y))) << "y " << y;
    }
    EXPECT_TRUE(isWhite(image.pixel(100, 10 + 20)));
    // The Y axis line runs along the axis's right edge, x 60.
    EXPECT_EQ(image.pixel(60, 50), qRgb(0, 0, 0)) << "axis line";
}

TEST_F(LinkedAxis, EmptyRangeDrawsOnlyTheAxisLine)
{
    xAxis.setRange(4, 4);
    const QImage image = paintAxis(xAxis, QSize(320, 150), QPoint(0, 110));
    // Every pixel must be white except those on the axis row up to x 300.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (y != 110 || x > 300) {
                ASSERT_TRUE(isWhite(image.pixel(x, y))) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(image.pixel(150, 110), qRgb(0, 0, 0));
}

// Grid grey is far lighter than 128, so only text and lines count as dark; QRect's right and
// bottom are inclusive, hence <=.
bool anyDarkPixel(const QImage &image, QRect area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                return true;
        }
    }
    return false;
}

TEST_F(LinkedAxis, ValuesAppearBelowTheXAxisOnlyWhenShown)
{
    // Rows 112 to 131 lie just below the axis line at 110, so the line itself is not counted.
    const QRect valueArea(0, 112, 320, 20);
    EXPECT_TRUE(anyDarkPixel(paintAxis(xAxis, QSize(320, 150), QPoint(0, 110)), valueArea));
    xAxis.setShowValues(false);
    EXPECT_FALSE(anyDarkPixel(paintAxis(xAxis, QSize(320, 150), QPoint(0, 110)), valueArea));
}

TEST_F(LinkedAxis, ExplicitTicksOutsideTheRangeLandOutsideTheItem)
{
    xAxis.setTickLevels({0.5, 1e300});
    const QImage image = paintAxis(xAxis, QSize(320, 150), QPoint(0, 110));
    // 0.5 maps to x 150; 1e300 maps far outside and draws nothing in the image, and 0.2, no longer
    // a tick, leaves x 60 white.
    EXPECT_TRUE(isGridGrey(image.pixel(150, 50)));
    EXPECT_TRUE(isWhite(image.pixel(60, 50)));
}

class ColorBarAxis : public testing::Test
{
protected:
    AxisItem bar{AxisItem::ColorBar};
    QLinearGradient gradient;

    void SetUp() override
    {
        bar.resize(80, 100);
        bar.setShowColorbar(true);
        bar.setRange(0, 1);
        // Values are hidden so that label text cannot fall on the pixels checked below.
        bar.setShowValues(false);
        // Blue at stop 0 and red at stop 1; the stripe must put stop 0 at the bottom.
        gradient.setColorAt(0, Qt::blue);
        gradient.setColorAt(1, Qt::red);
    }
};

TEST_F(ColorBarAxis, StripeRunsFromTheFirstStopAtTheBottomToTheLastAtTheTop)
{
    bar.setColormap(&gradient);
    const QImage image = paintAxis(bar, QSize(100, 110), QPoint(0, 0));
    // x 18 lies inside the stripe; rows 1 and 99 sit near its top and bottom edges, away from the
    // blend in the middle.
    const QRgb top = image.pixel(18, 1);
    const QRgb bottom = image.pixel(18, 99);
    EXPECT_GT(qRed(top), 240);
    EXPECT_LT(qBlue(top), 15);
    EXPECT_GT(qBlue(bottom), 240);
    EXPECT_LT(qRed(bottom), 15);
    EXPECT_TRUE(isWhite(image.pixel(12, 50))) << "left of the stripe";
}

TEST_F(ColorBarAxis, WithoutGradientNoStripeOnlyTicksAndLine)
{
    const QImage image = paintAxis(bar, QSize(100, 110), QPoint(0, 0));
    EXPECT_TRUE(isWhite(image.pixel(18, 50)));
    // The axis line is at x 25, right of where the stripe would be.
    EXPECT_EQ(image.pixel(25, 50), qRgb(0, 0, 0)) << "axis line";
    // Tick 0 at the bottom edge, tick 1 at the top; marks from x 22 to 25.
    EXPECT_EQ(image.pixel(23, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(23, 100), qRgb(0, 0, 0));
    EXPECT_TRUE(isWhite(image.pixel(23, 50)));
}

TEST(AxisItem, ContextMenuRequestIsTakenWithoutAMenu)
{
    QGraphicsScene scene;
    auto *axis = new AxisItem(AxisItem::YAxis);
    axis->resize(60, 100);
    scene.addItem(axis);
    QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
    event.setScenePos(QPointF(30, 50));
    event.setPos(QPointF(30, 50));
    // Ignored before sending, so a true isAccepted afterwards proves the axis took the event.
    event.ignore();
    QApplication::sendEvent(&scene, &event);
    EXPECT_TRUE(event.isAccepted());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
