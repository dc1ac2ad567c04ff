// Where the plot frame puts its texts: every title and tick value inside the
// graphics view, none on top of another, at any window size, font and width
// of the values.
#include "viewfixture.h"

#include "axisitem.h"
#include "caselabel.h"
#include "graphicsview.h"
#include "plotitem.h"
#include "viewbox.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <string>

namespace {

// One drawn string and its bounding box.
struct PlacedText
{
    QString text;
    QRectF rect; // in the coordinates of the rendered scene
};

// A paint engine that draws nothing and records the box of every text drawn,
// through the painter's transform (rotated titles included).
class TextRecorder : public QPaintEngine
{
public:
    // AllFeatures tells QPainter that this engine handles every operation, so no operation is
    // emulated through other calls.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        // Only the transform is tracked, since drawTextItem needs nothing else to place its boxes.
        if (state.state() & QPaintEngine::DirtyTransform)
            transform = state.transform();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &position, const QTextItem &item) override
    {
        const QFontMetricsF metrics(item.font());
        // position is the baseline origin, so the box starts ascent above it, is ascent + descent
        // high and is as wide as the text's advance.
        const QRectF box(position.x(), position.y() - metrics.ascent(), metrics.horizontalAdvance(item.text()),
                         metrics.ascent() + metrics.descent());
        // mapRect returns the axis-aligned bounds of the mapped box, so a title rotated by 90
        // degrees is recorded as a tall, narrow box.
        texts.append({item.text(), transform.mapRect(box)});
    }
    Type type() const override { return QPaintEngine::User; }

    QTransform transform;
    QList<PlacedText> texts;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size) : size(size) {}
    // paintEngine() is const but hands out the engine for writing, hence the mutable member.
    QPaintEngine *paintEngine() const override { return &engine; }

    mutable TextRecorder engine;

protected:
    // Reports the given size at 96 dpi with a device pixel ratio of 1.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0;
        default:
            return size.width();
        }
    }

private:
    QSize size;
};

enum class Data { Curve, Image };

struct LayoutRow
{
    std::string label;
    QSize window;
    int pointSize; // 0: the default font
    // low and high bound the generated values, and with them the width of the tick labels.
    double low;
    double high;
    Data data;
};

// The rows vary window size, font size and value width: five- and seven-digit values, negatives
// and tiny fractions make wide tick labels, small windows and large fonts crowd them, and the
// image rows add a colour bar with its own title and values.
const LayoutRow layoutRows[] = {
    {"default_1200x750", {1200, 750}, 0, 0, 1, Data::Curve},
    {"default_1400x800_five_digits", {1400, 800}, 0, 0, 10000, Data::Curve},
    {"five_digit_negatives", {1200, 750}, 0, -10000, 0, Data::Curve},
    {"seven_digit_values", {1200, 750}, 0, -1234567, 9876543, Data::Curve},
    {"small_window", {420, 260}, 0, 0, 10000, Data::Curve},
    {"large_font", {1200, 750}, 18, 0, 10000, Data::Curve},
    {"large_font_small_window", {500, 330}, 16, -0.000123, 0.000456, Data::Curve},
    {"small_font", {800, 500}, 7, 0, 10000, Data::Curve},
    {"image_with_colour_bar", {1200, 750}, 0, 0, 10000, Data::Image},
    {"image_large_font", {900, 560}, 16, -1234567, 9876543, Data::Image},
    {"half_of_a_700_wide_window_fine_steps", {350, 450}, 0, 1000000, 1000500, Data::Curve},
};

class PlotLayout : public ViewFixture, public testing::WithParamInterface<LayoutRow>
{
protected:
    QFont originalFont = QApplication::font();
    // The rows change the application-wide font, so it is put back for the cases that run after
    // this one.
    ~PlotLayout() override { QApplication::setFont(originalFont); }
};

TEST_P(PlotLayout, TitlesAndValuesStayInsideTheViewApart)
{
    const LayoutRow &row = GetParam();
    if (row.pointSize > 0) {
        QFont font = originalFont;
        font.setPointSize(row.pointSize);
        QApplication::setFont(font);
    }
    Dataset *dataset = nullptr;
    if (row.data == Data::Curve) {
        dataset = makeDataset(QStringLiteral("Voltage"), {50});
        // 50 values rise evenly from low at i 0 to high at i 49.
        for (int i = 0; i < 50; ++i)
            dataset->storeValue({i}, row.low + (row.high - row.low) * i / 49);
        dataset->unit = QStringLiteral("V");
        // Time holds the same values and becomes the scale of dimension 0, so the X axis shows
        // values as wide as the Y axis.
        Dataset *time = makeDataset(QStringLiteral("Time"), {50});
        for (int i = 0; i < 50; ++i)
            time->storeValue({i}, row.low + (row.high - row.low) * i / 49);
        time->updateStatistics();
        time->isScale = true;
        dataset->scales[0] = time;
    } else {
        dataset = makeDataset(QStringLiteral("Temperature"), {20, 30});
        // 600 values over the 20 x 30 grid, from low at index 0 to high at index 599.
        for (int i = 0; i < dataset->count; ++i)
            dataset->storeValue(dataset->indexToCoordinates(i), row.low + (row.high - row.low) * i / 599);
    }
    dataset->updateStatistics();
    view->resize(row.window);
    view->setShowPlot(true);
    view->setDataset(dataset);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QCoreApplication::processEvents();

    auto *graphicsView = view->findChild<GraphicsView *>(QStringLiteral("graphicsView"));
    ASSERT_NE(graphicsView, nullptr);
    const QSize viewport = graphicsView->viewport()->size();
    RecordingDevice device(viewport);
    {
        QPainter painter(&device);
        // Renders the viewport's whole rect onto a device of the same size, so the recorded boxes
        // are in viewport coordinates and can be checked against its rect.
        graphicsView->render(&painter, QRectF(QPointF(), viewport), graphicsView->viewport()->rect());
    }
    const QList<PlacedText> &texts = device.engine.texts;
    const QStringList titles = {view->plotItem->xAxis->label, view->plotItem->yAxis->label,
                                view->plotItem->colorBar->label};
    int titleCount = 0;
    for (const PlacedText &text : texts)
        titleCount += titles.contains(text.text);
    // An image plot adds the colour bar's title, while a curve plot draws only the two axis
    // titles.
    EXPECT_EQ(titleCount, row.data == Data::Image ? 3 : 2);
    // More than three strings beyond the titles must be drawn, and these are the values.
    EXPECT_GT(texts.size(), titleCount + 3) << "values drawn";

    const QRectF inside(QPointF(), viewport);
    for (int i = 0; i < texts.size(); ++i) {
        const PlacedText &text = texts[i];
        EXPECT_TRUE(inside.contains(text.rect))
            << text.text.toStdString() << " at " << text.rect.x() << ", " << text.rect.y() << " size "
            << text.rect.width() << " x " << text.rect.height();
        // Each pair is compared once; boxes that only touch have no area in common and do not
        // count as overlapping.
        for (int k = i + 1; k < texts.size(); ++k) {
            const PlacedText &other = texts[k];
            EXPECT_FALSE(text.rect.intersects(other.rect))
                << text.text.toStdString() << " overlaps " << other.text.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PlotLayout, testing::ValuesIn(layoutRows), CaseLabel());

} // namespace
