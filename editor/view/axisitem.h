#pragma once

#include <QGraphicsWidget>
#include <QList>
#include <QMarginsF>
#include <QString>
#include <QStringList>

#include <optional>

class QFontMetrics;
class QLinearGradient;

// One axis of a plot: the bottom X axis, the left Y axis or the colour bar
// beside an image. Ticks fall on multiples of 1, 2 or 5 times a power of ten.
class AxisItem : public QGraphicsWidget
{
    Q_OBJECT

public:
    enum Orientation { ColorBar = 0, XAxis = 1, YAxis = 2 };

    AxisItem(Orientation orientation, QGraphicsItem *parent = nullptr);

    QList<double> computeTicks() const;
    // About one step per 50 pixels, at least two over the range; none for an
    // empty or non-finite range.
    static std::optional<double> tickSpacing(double min, double max, double length);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // How far the X axis's values reach beyond its left and right ends.
    QMarginsF valueOverhang() const;

    const Orientation orientation;
    double min = 0;
    double max = 1;
    // Only its size is read, for the grid lines across it.
    QGraphicsWidget *linkedView = nullptr;
    QString label;
    bool showValues = true;
    bool showColorbar = false;
    QList<double> tickLevels;
    QStringList tickLabels;
    QLinearGradient *colormap = nullptr;

public slots:
    void setMin(double min);
    void setMax(double max);
    void setRange(double min, double max);
    void setLabel(const QString &label);
    void setShowValues(bool showValues);
    void setTickLevels(const QList<double> &tickLevels);
    void setTickLabels(const QStringList &tickLabels);
    void setShowColorbar(bool showColorbar);
    void setColormap(QLinearGradient *colormap);

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void paintColorStripe(QPainter *painter) const;
    void paintValues(QPainter *painter, const QList<double> &ticks) const;
    void paintTitle(QPainter *painter) const;
    double relativePosition(double tick) const;
    QList<double> ticksWithStep(double step) const;
    static double widerStep(double step);
    bool valuesStandApart(const QList<double> &ticks, double length) const;
    QString tickText(int index, double tick) const;
    void updateExtent();
    static double xValuesTop(const QFontMetrics &metrics);
};
