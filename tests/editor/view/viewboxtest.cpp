/*
 * Tests ViewBox, which shows a data range in its own rectangle with y upward through the transform
 * of its group item. It keeps per-axis auto-range flags and emits xRangeChanged and yRangeChanged
 * with each axis's ends. updateAutoRange fits the visible items' bounds plus a 5% margin, widens a
 * flat axis so it includes zero, and fits only flagged axes. setXRange and setYRange order their
 * ends and clear their axis's flag, while setRange normalises a rectangle and leaves both flags as
 * they were.
 */
#include "viewbox.h"

#include "caselabel.h"

#include <QGraphicsRectItem>
#include <QPen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Data items with exact bounds: rectangles without an outline.
QGraphicsRectItem *dataRect(const QRectF &rect)
{
    // Without a pen, the item's bounding rectangle is exactly rect; an outline would widen it by
    // half the pen width.
    auto *item = new QGraphicsRectItem(rect);
    item->setPen(QPen(Qt::NoPen));
    return item;
}

// Exactly one emission, whose first two arguments are the axis's lower and upper end.
void expectSignal(const QSignalSpy &spy, double min, double max)
{
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), min);
    EXPECT_DOUBLE_EQ(spy.at(0).at(1).toDouble(), max);
}

struct AutoRangeRow
{
    std::string label;
    std::vector<QRectF> items;
    double xMin;
    double xMax;
    double yMin;
    double yMax;
};

// Worked rows: x from 0 to 10 gains 0.5 on each side and y from -1 to 1 gains 0.1. A flat y of 3
// becomes 0 to 6, which shows zero. A flat y of 0 becomes -1 to 1. A single point at x 5 gets 0 to
// 10 on x.
const AutoRangeRow autoRangeRows[] = {
    {"five_percent_margin", {QRectF(0, -1, 10, 2)}, -0.5, 10.5, -1.1, 1.1},
    {"union_of_items", {QRectF(0, 0, 2, 1), QRectF(8, -1, 2, 1)}, -0.5, 10.5, -1.1, 1.1},
    {"constant_positive_y_shows_zero", {QRectF(0, 3, 10, 0)}, -0.5, 10.5, 0, 6},
    {"constant_negative_y_shows_zero", {QRectF(0, -2, 10, 0)}, -0.5, 10.5, -4, 0},
    {"constant_zero_y", {QRectF(0, 0, 10, 0)}, -0.5, 10.5, -1, 1},
    {"single_point", {QRectF(5, 3, 0, 0)}, 0, 10, 0, 6},
};

class ViewBoxAutoRange : public testing::TestWithParam<AutoRangeRow>
{
};

TEST_P(ViewBoxAutoRange, FitsTheVisibleItems)
{
    const AutoRangeRow &row = GetParam();
    ViewBox box;
    box.resize(300, 100);
    for (const QRectF &rect : row.items)
        box.addItem(dataRect(rect));
    // A hidden item does not count.
    QGraphicsRectItem *hidden = dataRect(QRectF(-100, -100, 500, 500));
    // Spanning -100 to 400, this item would swamp every row's expected range if it were counted.
    hidden->hide();
    box.addItem(hidden);
    QSignalSpy xSpy(&box, &ViewBox::xRangeChanged);
    QSignalSpy ySpy(&box, &ViewBox::yRangeChanged);

    box.updateAutoRange();

    EXPECT_DOUBLE_EQ(box.range.left(), row.xMin);
    EXPECT_DOUBLE_EQ(box.range.right(), row.xMax);
    EXPECT_DOUBLE_EQ(box.range.top(), row.yMin);
    EXPECT_DOUBLE_EQ(box.range.bottom(), row.yMax);
    // Even for a flat y, such as a single point, the fitted height must be above zero.
    EXPECT_GT(box.range.height(), 0);
    expectSignal(xSpy, row.xMin, row.xMax);
    expectSignal(ySpy, row.yMin, row.yMax);
    EXPECT_DOUBLE_EQ(box.xLimits.first, row.xMin);
    EXPECT_DOUBLE_EQ(box.xLimits.second, row.xMax);
}

INSTANTIATE_TEST_SUITE_P(Rows, ViewBoxAutoRange, testing::ValuesIn(autoRangeRows), CaseLabel());

// With nothing visible, each call widens the current range by 5% on each side. 0 to 10 becomes
// -0.5 to 10.5 with width 11, then -1.05 with width 12.1.
TEST(ViewBox, AutoRangeWithoutVisibleItemsWidensTheCurrentRange)
{
    ViewBox box;
    QGraphicsRectItem *item = dataRect(QRectF(0, 0, 1, 1));
    item->hide();
    box.addItem(item);
    box.setRange(QRectF(0, 0, 10, 20));
    box.updateAutoRange();
    EXPECT_EQ(box.range, QRectF(-0.5, -1, 11, 22));
    box.updateAutoRange();
    EXPECT_DOUBLE_EQ(box.range.left(), -1.05);
    EXPECT_DOUBLE_EQ(box.range.width(), 12.1);
}

// With autoRangeX off, x keeps 100 and width 1 while only y refits, to -1.1 to 1.1. xLimits stay
// (0, 0), and y stops emitting once its flag is off too.
TEST(ViewBox, AutoRangeRefitsOnlyTheFlaggedAxis)
{
    ViewBox box;
    box.addItem(dataRect(QRectF(0, -1, 10, 2)));
    box.setRange(QRectF(100, 100, 1, 1));
    box.autoRangeX = false;
    QSignalSpy xSpy(&box, &ViewBox::xRangeChanged);
    QSignalSpy ySpy(&box, &ViewBox::yRangeChanged);
    box.updateAutoRange();
    EXPECT_EQ(box.range, QRectF(100, -1.1, 1, 2.2));
    EXPECT_EQ(xSpy.count(), 0);
    EXPECT_EQ(ySpy.count(), 1);
    EXPECT_EQ(box.xLimits, qMakePair(0.0, 0.0));

    box.autoRangeY = false;
    box.updateAutoRange();
    EXPECT_EQ(ySpy.count(), 1);
}

// Reversed ends are put in order, and each setter turns off auto-range for its own axis only.
TEST(ViewBox, SettingAnIntervalOrdersItsEndsAndStopsAutoRange)
{
    ViewBox box;
    QSignalSpy xSpy(&box, &ViewBox::xRangeChanged);
    QSignalSpy ySpy(&box, &ViewBox::yRangeChanged);
    box.setXRange(10, 0);
    EXPECT_EQ(box.range.left(), 0);
    EXPECT_EQ(box.range.width(), 10);
    EXPECT_FALSE(box.autoRangeX);
    EXPECT_TRUE(box.autoRangeY);
    expectSignal(xSpy, 0, 10);
    EXPECT_EQ(ySpy.count(), 0);

    box.setYRange(3, -3);
    EXPECT_EQ(box.range.top(), -3);
    EXPECT_EQ(box.range.height(), 6);
    EXPECT_FALSE(box.autoRangeY);
    expectSignal(ySpy, -3, 3);
}

// A rectangle with negative width and height, (10, 5, -10, -4), becomes x 0 to 10 and y 1 to 5.
TEST(ViewBox, SettingARectangleNormalisesItAndKeepsTheFlags)
{
    ViewBox box;
    QSignalSpy xSpy(&box, &ViewBox::xRangeChanged);
    QSignalSpy ySpy(&box, &ViewBox::yRangeChanged);
    box.setRange(QRectF(10, 5, -10, -4));
    EXPECT_EQ(box.range, QRectF(0, 1, 10, 4));
    expectSignal(xSpy, 0, 10);
    expectSignal(ySpy, 1, 5);
    EXPECT_TRUE(box.autoRangeX);
    EXPECT_TRUE(box.autoRangeY);
}

// Data y grows upward: (0, 0) maps to the box's bottom-left (0, 100) and (10, 2) to its top-right
// (300, 0). So (5, 1.5) maps to x 150 and y 100 - 1.5 / 2 * 100 = 25.
TEST(ViewBox, RangeFillsTheBoxWithYUpward)
{
    ViewBox box;
    box.resize(300, 100);
    auto *item = dataRect(QRectF());
    box.addItem(item);
    box.setRange(QRectF(0, 0, 10, 2));
    EXPECT_EQ(item->mapToItem(&box, QPointF(0, 0)), QPointF(0, 100));
    EXPECT_EQ(item->mapToItem(&box, QPointF(10, 2)), QPointF(300, 0));
    EXPECT_EQ(item->mapToItem(&box, QPointF(5, 1.5)), QPointF(150, 25));

    // The transform follows the box's size.
    box.resize(600, 200);
    EXPECT_EQ(item->mapToItem(&box, QPointF(5, 1.5)), QPointF(300, 50));
}

// An interval of zero width or height gives no scale, so the group keeps the transform it had.
TEST(ViewBox, EmptyRangeKeepsThePreviousTransform)
{
    ViewBox box;
    box.resize(300, 100);
    auto *item = dataRect(QRectF());
    box.addItem(item);
    box.setRange(QRectF(0, 0, 10, 2));
    const QTransform before = box.group->transform();
    box.setXRange(4, 4);
    EXPECT_EQ(box.group->transform(), before);
    box.setYRange(1, 1);
    EXPECT_EQ(box.group->transform(), before);
}

// The rubber band sits first among the items, hidden, at z 1e9 above the data, and parented to the
// group like the data items.
TEST(ViewBox, RubberBandIsTheFirstItemAndHidden)
{
    ViewBox box;
    auto *item = dataRect(QRectF(0, 0, 1, 1));
    box.addItem(item);
    ASSERT_EQ(box.items.size(), 2);
    EXPECT_EQ(box.items[0], box.rubberBand);
    EXPECT_EQ(box.items[1], item);
    EXPECT_FALSE(box.rubberBand->isVisible());
    EXPECT_EQ(box.rubberBand->zValue(), 1e9);
    EXPECT_EQ(box.rubberBand->parentItem(), box.group);
    EXPECT_EQ(item->parentItem(), box.group);
}

} // namespace
