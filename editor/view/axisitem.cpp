#include "axisitem.h"

#include <QApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneResizeEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double yAxisWidth = 60;
constexpr double colorBarWidth = 80;
constexpr double xAxisHeight = 15;
constexpr double pixelsPerStep = 50;
// Between a title and the values, between the values and the axis line, and
// at the outer edge of the item.
constexpr double titleGap = 4;
constexpr double valueGap = 5;
constexpr double edgeGap = 2;
// Where the colour bar's values start, right of its stripe and tick marks.
constexpr double colorBarValuesLeft = 30;

// Baseline offset that centres a line of text on a position.
double centredBaseline(const QFontMetrics &metrics)
{
    return (metrics.ascent() - metrics.descent()) / 2.0;
}

// Drawing coordinates are whole pixels. The bound keeps a tick far outside
// the range (explicit tick values) from overflowing the conversion.
int pixel(double coordinate)
{
    constexpr double limit = 1e7;
    return int(qBound(-limit, coordinate, limit));
}

} // namespace

AxisItem::AxisItem(Orientation orientation, QGraphicsItem *parent)
    : QGraphicsWidget(parent), orientation(orientation)
{
    updateExtent();
}

// Across the axis the item takes the room its values and title need, at
// least its base size, so that nothing it draws leaves it or overlaps.
void AxisItem::updateExtent()
{
    const QFontMetrics metrics(QApplication::font());
    const double titleBand = label.isEmpty() ? 0 : metrics.height() + titleGap;
    // The X axis's height does not depend on how wide its values are.
    double valuesWidth = 0;
    if (showValues && orientation != XAxis) {
        const QList<double> ticks = computeTicks();
        for (int i = 0; i < ticks.size(); ++i)
            valuesWidth = std::max(valuesWidth, double(metrics.horizontalAdvance(tickText(i, ticks[i]))));
    }
    double extent = 0;
    switch (orientation) {
    case YAxis:
        extent = std::max(yAxisWidth, titleBand + valuesWidth + valueGap + edgeGap);
        setMinimumWidth(extent);
        setMaximumWidth(extent);
        break;
    case ColorBar:
        extent = std::max(colorBarWidth, colorBarValuesLeft + valuesWidth + edgeGap + titleBand);
        setMinimumWidth(extent);
        setMaximumWidth(extent);
        break;
    case XAxis:
        extent = std::max(xAxisHeight, xValuesTop(metrics) + metrics.height() + titleBand + edgeGap);
        setMinimumHeight(extent);
        setMaximumHeight(extent);
        break;
    }
}

// The X axis's values start below the reach of the Y axis's lowest value,
// which is centred on the bottom end of the data area.
double AxisItem::xValuesTop(const QFontMetrics &metrics)
{
    return std::ceil(metrics.height() / 2.0) + edgeGap;
}

QString AxisItem::tickText(int index, double tick) const
{
    // A tick beyond the end of a shorter list of explicit texts shows its value.
    return index < tickLabels.size() ? tickLabels[index] : QString::number(tick, 'g', 6);
}

QMarginsF AxisItem::valueOverhang() const
{
    if (orientation != XAxis || !showValues)
        return {};
    const QFontMetrics metrics(QApplication::font());
    const double w = size().width();
    const QList<double> ticks = computeTicks();
    double left = 0, right = 0;
    for (int i = 0; i < ticks.size(); ++i) {
        const double b = relativePosition(ticks[i]);
        if (!std::isfinite(b) || b < 0 || b > 1)
            continue;
        const double half = metrics.horizontalAdvance(tickText(i, ticks[i])) / 2.0;
        left = std::max(left, half - w * b);
        right = std::max(right, w * b + half - w);
    }
    return QMarginsF(std::ceil(left), 0, std::ceil(right), 0);
}

void AxisItem::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    QGraphicsWidget::resizeEvent(event);
    // The ticks, and so the widest value, follow the axis's length.
    if (orientation != XAxis)
        updateExtent();
}

std::optional<double> AxisItem::tickSpacing(double min, double max, double length)
{
    const double span = std::fabs(max - min);
    if (!(span > 0) || !std::isfinite(span))
        return std::nullopt;
    const double divisor = length / pixelsPerStep > 2 ? length / pixelsPerStep : 2;
    const double raw = span / divisor;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double multiples[] = {2, 5, 10, 20, 50, 100};
    for (double multiple : multiples) {
        if (multiple * power > raw)
            return multiple * power;
    }
    return 100 * power;
}

QList<double> AxisItem::computeTicks() const
{
    if (!tickLevels.isEmpty())
        return tickLevels;
    const double length = orientation == XAxis ? size().width() : size().height();
    std::optional<double> step = tickSpacing(min, max, length);
    if (!step)
        return {};
    QList<double> ticks = ticksWithStep(*step);
    // Side by side under the X axis, the values need room of their own: the step grows until they stand apart.
    if (orientation != XAxis || !showValues)
        return ticks;
    while (ticks.size() > 1 && !valuesStandApart(ticks, length)) {
        step = widerStep(*step);
        if (!std::isfinite(*step))
            return ticks.mid(0, 1);
        ticks = ticksWithStep(*step);
    }
    return ticks;
}

QList<double> AxisItem::ticksWithStep(double step) const
{
    QList<double> ticks;
    const double first = std::ceil(min / step) * step;
    const int count = int((max - first) / step + 1);
    for (int i = 0; i < count; ++i)
        ticks.append(first + i * step);
    return ticks;
}

// The next step of the 1, 2, 5 series.
double AxisItem::widerStep(double step)
{
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    const double multiple = std::round(step / power);
    return multiple < 2 ? 2 * power : multiple < 5 ? 5 * power : 10 * power;
}

// Neighbouring values, centred on their ticks, leave at least a space between them.
bool AxisItem::valuesStandApart(const QList<double> &ticks, double length) const
{
    const QFontMetrics metrics(QApplication::font());
    const double gap = metrics.horizontalAdvance(QLatin1Char(' '));
    const double spacing = (ticks[1] - ticks[0]) / (max - min) * length;
    for (int i = 0; i + 1 < ticks.size(); ++i) {
        const double halves = (metrics.horizontalAdvance(tickText(i, ticks[i]))
                               + metrics.horizontalAdvance(tickText(i + 1, ticks[i + 1]))) / 2.0;
        if (halves + gap > spacing)
            return false;
    }
    return true;
}

double AxisItem::relativePosition(double tick) const
{
    return (tick - min) / (max - min);
}

void AxisItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const double w = size().width();
    const double h = size().height();
    painter->save();
    painter->setFont(QApplication::font());

    paintColorStripe(painter);
    const QList<double> ticks = computeTicks();

    if (linkedView) {
        const double viewWidth = linkedView->size().width();
        const double viewHeight = linkedView->size().height();
        painter->setPen(QColor::fromHslF(0, 0, 0, 0.1));
        for (double tick : ticks) {
            const double b = relativePosition(tick);
            if (!std::isfinite(b))
                continue;
            if (orientation == YAxis)
                painter->drawLine(pixel(w), pixel((1 - b) * h), pixel(viewWidth + w), pixel((1 - b) * h));
            else if (orientation == XAxis)
                painter->drawLine(pixel(w * b), pixel(-viewHeight), pixel(w * b), 0);
        }
        painter->setPen(Qt::black);
    }

    if (orientation == ColorBar) {
        painter->setPen(Qt::black);
        for (double tick : ticks) {
            const double b = relativePosition(tick);
            if (std::isfinite(b))
                painter->drawLine(22, pixel((1 - b) * h), 25, pixel((1 - b) * h));
        }
    }

    if (showValues)
        paintValues(painter, ticks);

    switch (orientation) {
    case YAxis:
        painter->drawLine(pixel(w), 0, pixel(w), pixel(h));
        break;
    case XAxis:
        painter->drawLine(0, 0, pixel(w), 0);
        break;
    case ColorBar:
        painter->drawLine(25, 0, 25, pixel(h));
        break;
    }

    paintTitle(painter);
    painter->restore();
}

void AxisItem::paintColorStripe(QPainter *painter) const
{
    if (!showColorbar || !colormap)
        return;
    const double h = size().height();
    // Position 0 of the gradient at the bottom, 1 at the top.
    colormap->setStart(0, h);
    colormap->setFinalStop(0, 0);
    painter->fillRect(QRect(15, 0, 10, pixel(h + 1)), *colormap);
}

void AxisItem::paintValues(QPainter *painter, const QList<double> &ticks) const
{
    const double w = size().width();
    const double h = size().height();
    const QFontMetrics metrics(painter->font());
    const double centred = centredBaseline(metrics);
    const double xBaseline = xValuesTop(metrics) + metrics.ascent();
    for (int i = 0; i < ticks.size(); ++i) {
        const double b = relativePosition(ticks[i]);
        if (!std::isfinite(b))
            continue;
        const QString text = tickText(i, ticks[i]);
        const double tw = metrics.horizontalAdvance(text);
        switch (orientation) {
        case YAxis:
            painter->drawText(pixel(w - tw - valueGap), pixel((1 - b) * h + centred), text);
            break;
        case XAxis:
            painter->drawText(pixel(w * b - tw / 2), pixel(xBaseline), text);
            break;
        case ColorBar:
            painter->drawText(pixel(colorBarValuesLeft), pixel((1 - b) * h + centred), text);
            break;
        }
    }
}

void AxisItem::paintTitle(QPainter *painter) const
{
    if (label.isEmpty())
        return;
    const double w = size().width();
    const double h = size().height();
    const QFontMetrics metrics(painter->font());
    // A title longer than its axis is cut short with an ellipsis.
    const QString title = metrics.elidedText(label, Qt::ElideRight, int(orientation == XAxis ? w : h));
    const double lw = metrics.horizontalAdvance(title);
    switch (orientation) {
    case YAxis:
        // Rotated, its top towards the outer edge of the item.
        painter->rotate(-90);
        painter->drawText(pixel(-(h + lw) / 2), pixel(edgeGap + metrics.ascent()), title);
        break;
    case XAxis:
        painter->drawText(pixel((w - lw) / 2),
                          pixel(xValuesTop(metrics) + metrics.height() + titleGap + metrics.ascent()), title);
        break;
    case ColorBar:
        painter->rotate(-90);
        painter->drawText(pixel(-(h + lw) / 2), pixel(w - edgeGap - metrics.descent()), title);
        break;
    }
}

void AxisItem::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    qDebug() << "AxisItem: no context menu at" << event->pos();
    event->accept();
}

void AxisItem::setMin(double min)
{
    this->min = min;
}

void AxisItem::setMax(double max)
{
    this->max = max;
}

void AxisItem::setRange(double min, double max)
{
    if (max > min) {
        this->min = min;
        this->max = max;
    } else {
        this->min = max;
        this->max = min;
    }
    updateExtent();
    update();
}

void AxisItem::setLabel(const QString &label)
{
    this->label = label;
    updateExtent();
}

void AxisItem::setShowValues(bool showValues)
{
    this->showValues = showValues;
    updateExtent();
}

void AxisItem::setTickLevels(const QList<double> &tickLevels)
{
    this->tickLevels = tickLevels;
    updateExtent();
}

void AxisItem::setTickLabels(const QStringList &tickLabels)
{
    this->tickLabels = tickLabels;
    updateExtent();
}

void AxisItem::setShowColorbar(bool showColorbar)
{
    this->showColorbar = showColorbar;
}

void AxisItem::setColormap(QLinearGradient *colormap)
{
    this->colormap = colormap;
}
