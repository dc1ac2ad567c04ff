// Widget events go through the window system layer, as a user's would, so
// that a drag carries its held button.
#define QTEST_QPA_MOUSE_HANDLING

#include "axisitem.h"
#include "graphicsview.h"
#include "plotitem.h"
#include "viewbox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsGridLayout>
#include <QGraphicsRectItem>
#include <QPen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A root widget that accepts and counts each wheel event it gets, showing whether the view passed
// one on.
class WheelRecorder : public QWidget
{
public:
    int wheelEvents = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        ++wheelEvents;
        event->accept();
    }
};

// The frame as the dataset view builds it: a plain widget with a grid layout
// as the central item, the plot item in its one cell.
class PlotFrame : public testing::Test
{
protected:
    // Declared before view, so it is constructed first; view's initializer takes its address as
    // the parent.
    WheelRecorder window;
    GraphicsView *view = new GraphicsView(&window);
    PlotItem *plot = new PlotItem;
    // A borderless rect over x 0..10 and y -1..1; the tests rely on its auto range of -0.5..10.5
    // and -1.1..1.1, a twentieth of each span added on each side.
    QGraphicsRectItem *data = new QGraphicsRectItem(0, -1, 10, 2);

    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        // No margins and no frame, so the view and the plot fill the 400 x 300 window exactly,
        // which the geometry checks below assume.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        view->setFrameShape(QFrame::NoFrame);
        auto *grid = new QGraphicsGridLayout;
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addItem(plot, 0, 0);
        auto *central = new QGraphicsWidget;
        central->setLayout(grid);
        view->setCentralItem(central);
        data->setPen(QPen(Qt::NoPen));
        plot->addItem(data);
        window.resize(400, 300);
        window.show();
        // Geometry and mouse checks need the shown window's real size, so the case stops here if
        // the window is never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        plot->viewBox->updateAutoRange();
    }

    ViewBox *box() const { return plot->viewBox; }

    // Where a data point shows in the view's viewport.
    QPoint viewportPosition(QPointF dataPoint) const
    {
        // Maps data coordinates through the box's group into the scene, then through the view into
        // viewport pixels.
        const QPointF scenePoint = box()->group->mapToScene(dataPoint);
        return view->mapFromScene(scenePoint);
    }

    // Presses at one data point and moves to another without releasing, so a test can inspect the
    // band mid-drag; release ends the drag.
    void drag(QPointF fromData, QPointF toData, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view->viewport(), button, {}, viewportPosition(fromData));
        QTest::mouseMove(view->viewport(), viewportPosition(toData));
    }

    void release(QPointF atData, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(view->viewport(), button, {}, viewportPosition(atData));
    }
};

TEST_F(PlotFrame, LaysOutAxesAroundTheDataArea)
{
    EXPECT_EQ(plot->layout->itemAt(0, 0), plot->yAxis);
    EXPECT_EQ(plot->layout->itemAt(0, 1), box());
    EXPECT_EQ(plot->layout->itemAt(1, 1), plot->xAxis);
    EXPECT_EQ(plot->layout->itemAt(0, 2), plot->colorBar);
    EXPECT_EQ(plot->yAxis->orientation, AxisItem::YAxis);
    EXPECT_EQ(plot->xAxis->orientation, AxisItem::XAxis);
    EXPECT_EQ(plot->colorBar->orientation, AxisItem::ColorBar);
    EXPECT_EQ(plot->yAxis->label, QStringLiteral("Y-Axis"));
    EXPECT_TRUE(plot->xAxis->label.isEmpty());
    EXPECT_EQ(plot->yAxis->linkedView, box());
    EXPECT_EQ(plot->xAxis->linkedView, box());
    EXPECT_EQ(plot->colorBar->linkedView, nullptr);
    EXPECT_TRUE(plot->colorBar->showColorbar);
    EXPECT_FALSE(plot->colorBar->isVisible());
    EXPECT_EQ(plot->items, QList<QGraphicsItem *>{data});

    // The data area takes what the Y axis (60) and right margin (10) leave,
    // below half a line of text for the top value and above the X axis.
    const double top = std::ceil(QFontMetrics(QApplication::font()).height() / 2.0) + 1;
    const double xAxisHeight = plot->xAxis->size().height();
    // 400 wide minus 60 for the Y axis and 10 on the right leaves 330 for the data area and the X
    // axis.
    EXPECT_EQ(box()->geometry(), QRectF(60, top, 330, 300 - top - xAxisHeight));
    EXPECT_EQ(plot->xAxis->geometry(), QRectF(60, 300 - xAxisHeight, 330, xAxisHeight));
}

TEST_F(PlotFrame, SizeHintsAreFixed)
{
    EXPECT_EQ(plot->effectiveSizeHint(Qt::MinimumSize), QSizeF(50, 50));
    EXPECT_EQ(plot->effectiveSizeHint(Qt::PreferredSize), QSizeF(50, 50));
    EXPECT_EQ(plot->effectiveSizeHint(Qt::MaximumSize), QSizeF(10000, 10000));
}

TEST_F(PlotFrame, CentralItemFillsTheViewWithoutScrollBars)
{
    window.resize(500, 250);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->centralItem->geometry(), QRectF(0, 0, 500, 250));
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(view->horizontalScrollBar()->signalsBlocked());
}

TEST_F(PlotFrame, AxesFollowTheRangeOfTheDataArea)
{
    EXPECT_DOUBLE_EQ(plot->xAxis->min, -0.5);
    EXPECT_DOUBLE_EQ(plot->xAxis->max, 10.5);
    EXPECT_DOUBLE_EQ(plot->yAxis->min, -1.1);
    EXPECT_DOUBLE_EQ(plot->yAxis->max, 1.1);
    // Reversed bounds are accepted, and the axes still report the smaller value as min.
    box()->setXRange(7, 3);
    EXPECT_EQ(plot->xAxis->min, 3);
    EXPECT_EQ(plot->xAxis->max, 7);
}

TEST_F(PlotFrame, DataPointsLandInsideTheDataArea)
{
    // The range's corners are the data area's corners, seen through the view.
    const QRectF area = box()->geometry();
    EXPECT_EQ(area.left(), 60);
    EXPECT_EQ(area.right(), 390);
    // Y grows upward: the largest y, 1.1, shows at the top of the area and -1.1 at the bottom.
    EXPECT_EQ(viewportPosition(QPointF(-0.5, 1.1)), area.topLeft().toPoint());
    EXPECT_EQ(viewportPosition(QPointF(10.5, -1.1)), area.bottomRight().toPoint());
}

TEST_F(PlotFrame, LeftDragZoomsToTheBandWithoutTouchingTheFlags)
{
    box()->setMouseEnabled(true);
    drag(QPointF(2, -0.5), QPointF(6, 0.5));
    EXPECT_TRUE(box()->rubberBand->isVisible());
    const QRectF band = box()->rubberBand->rect();
    // The tolerances allow for rounding to whole viewport pixels: 0.05 is about 1.5 pixels of 11
    // units over 330, and 0.01 is about one pixel of 2.2 units over the area's height.
    EXPECT_NEAR(band.left(), 2, 0.05);
    EXPECT_NEAR(band.right(), 6, 0.05);
    EXPECT_NEAR(band.top(), -0.5, 0.01);
    EXPECT_NEAR(band.bottom(), 0.5, 0.01);
    EXPECT_EQ(box()->range, QRectF(-0.5, -1.1, 11, 2.2)) << "no zoom before the release";

    release(QPointF(6, 0.5));
    EXPECT_FALSE(box()->rubberBand->isVisible());
    EXPECT_NEAR(box()->range.left(), 2, 0.05);
    EXPECT_NEAR(box()->range.right(), 6, 0.05);
    EXPECT_NEAR(plot->xAxis->min, 2, 0.05);
    EXPECT_NEAR(plot->yAxis->max, 0.5, 0.01);
    // The zoom changes the range but leaves both auto-range flags on, unlike setXRange.
    EXPECT_TRUE(box()->autoRangeX);
    EXPECT_TRUE(box()->autoRangeY);
    // After the zoom the band's corner fills the data area's corner.
    EXPECT_EQ(viewportPosition(box()->range.topLeft()), box()->geometry().bottomLeft().toPoint());
}

TEST_F(PlotFrame, DragUpwardAndLeftZoomsTheSameWay)
{
    box()->setMouseEnabled(true);
    // Dragging from upper right to lower left must give the same band as the opposite direction.
    drag(QPointF(6, 0.5), QPointF(2, -0.5));
    release(QPointF(2, -0.5));
    EXPECT_NEAR(box()->range.left(), 2, 0.05);
    EXPECT_NEAR(box()->range.width(), 4, 0.1);
    EXPECT_GT(box()->range.height(), 0);
}

TEST_F(PlotFrame, ClickWithoutDragKeepsTheRange)
{
    box()->setMouseEnabled(true);
    const QRectF before = box()->range;
    // mouseClick presses and releases at one spot, a band of zero size that must not change the
    // range.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, viewportPosition(QPointF(5, 0)));
    EXPECT_EQ(box()->range, before);
    EXPECT_FALSE(box()->rubberBand->isVisible());
}

TEST_F(PlotFrame, RightClickRefitsAfterAZoom)
{
    box()->setMouseEnabled(true);
    // setXRange turns autoRangeX off, so the right click has something to restore.
    box()->setXRange(4, 5);
    EXPECT_FALSE(box()->autoRangeX);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, viewportPosition(QPointF(4.5, 0)));
    EXPECT_TRUE(box()->autoRangeX);
    EXPECT_TRUE(box()->autoRangeY);
    // The right click refits to the same auto range that SetUp produced.
    EXPECT_EQ(box()->range, QRectF(-0.5, -1.1, 11, 2.2));
    EXPECT_DOUBLE_EQ(plot->xAxis->min, -0.5);
}

TEST_F(PlotFrame, WithoutMouseNoBandAndNoRefit)
{
    // setMouseEnabled is never called here, so the box must ignore both the drag and the right
    // click.
    drag(QPointF(2, -0.5), QPointF(6, 0.5));
    EXPECT_FALSE(box()->rubberBand->isVisible());
    release(QPointF(6, 0.5));
    EXPECT_EQ(box()->range, QRectF(-0.5, -1.1, 11, 2.2));

    box()->setXRange(4, 5);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, viewportPosition(QPointF(4.5, 0)));
    EXPECT_FALSE(box()->autoRangeX);
    EXPECT_EQ(box()->range.left(), 4);
}

TEST_F(PlotFrame, WheelDoesNotZoomAndReachesTheParent)
{
    box()->setMouseEnabled(true);
    const QRectF before = box()->range;
    const QPoint position = viewportPosition(QPointF(5, 0));
    // One standard wheel notch, 120 in angleDelta, with no pixel delta.
    QWheelEvent wheel(position, view->viewport()->mapToGlobal(position), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the window system: only a spontaneous wheel event travels on to the parents.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(view->viewport(), &wheel);
    EXPECT_EQ(box()->range, before);
    // The range is unchanged and the root widget counted the event, so the view neither zoomed nor
    // kept it.
    EXPECT_EQ(window.wheelEvents, 1);
}

} // namespace
