#include "axisitem.h"

#include <QApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QGraphicsSceneContextMenuEvent>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

constexpr double yAxisWidth = 60;
constexpr double colorBarWidth = 80;
constexpr double xAxisHeight = 15;
constexpr double pixelsPerStep = 50;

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
    switch (orientation) {
    case YAxis:
        setMinimumWidth(yAxisWidth);
        setMaximumWidth(yAxisWidth);
        break;
    case ColorBar:
        setMinimumWidth(colorBarWidth);
        setMaximumWidth(colorBarWidth);
        break;
    case XAxis:
        setMinimumHeight(xAxisHeight);
        setMaximumHeight(xAxisHeight);
        break;
    }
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
    const std::optional<double> step = tickSpacing(min, max, length);
    QList<double> ticks;
    if (!step)
        return ticks;
    const double first = std::ceil(min / *step) * *step;
    const int count = int((max - first) / *step + 1);
    for (int i = 0; i < count; ++i)
        ticks.append(first + i * *step);
    return ticks;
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
    const double fh = metrics.height();
    for (int i = 0; i < ticks.size(); ++i) {
        const double b = relativePosition(ticks[i]);
        if (!std::isfinite(b))
            continue;
        // A tick beyond the end of a shorter list of explicit texts shows its value.
        const QString text = i < tickLabels.size() ? tickLabels[i] : QString::number(ticks[i], 'g', 6);
        const double tw = metrics.horizontalAdvance(text);
        switch (orientation) {
        case YAxis:
            painter->drawText(pixel(w - tw - 5), pixel((1 - b) * h + 4), text);
            break;
        case XAxis:
            painter->drawText(pixel(w * b - tw / 2), pixel(fh), text);
            break;
        case ColorBar:
            painter->drawText(30, pixel((1 - b) * h + 4), text);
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
    const int fh = metrics.height();
    const double lw = metrics.horizontalAdvance(label);
    switch (orientation) {
    case YAxis:
        painter->rotate(-90);
        painter->drawText(pixel(25 - (h + lw) / 2), fh, label);
        break;
    case XAxis:
        painter->drawText(pixel((w - lw) / 2), fh + 20, label);
        break;
    case ColorBar:
        painter->rotate(-90);
        painter->drawText(pixel(-(h + lw) / 2), pixel(w + fh / 2), label);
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
    update();
}

void AxisItem::setLabel(const QString &label)
{
    this->label = label;
}

void AxisItem::setShowValues(bool showValues)
{
    this->showValues = showValues;
}

void AxisItem::setTickLevels(const QList<double> &tickLevels)
{
    this->tickLevels = tickLevels;
}

void AxisItem::setTickLabels(const QStringList &tickLabels)
{
    this->tickLabels = tickLabels;
}

void AxisItem::setShowColorbar(bool showColorbar)
{
    this->showColorbar = showColorbar;
}

void AxisItem::setColormap(QLinearGradient *colormap)
{
    this->colormap = colormap;
}
