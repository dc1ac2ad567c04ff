#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QVector>

#include <cmath>

// Colour lookup between stops at positions 0 to 1. The animation is never
// started; it only lends its interpolation, at the resolution of its duration
// (251 distinct positions at Qt's default of 250 ms).
class ColorMap : public QVariantAnimation
{
    Q_OBJECT

public:
    explicit ColorMap(QObject *parent = nullptr);

    // Positions outside 0 to 1 take the nearer end; NaN takes position 0.
    static QColor colorAt(ColorMap *map, double t);

    // Every colour the map gives, one per lookup step, so that an image of
    // many values interpolates each step once: lookup(lookupTable(map), t)
    // equals colorAt(map, t).
    static QVector<QRgb> lookupTable(ColorMap *map);
    static QRgb lookup(const QVector<QRgb> &table, double t);
    // The entry of a table of `tableSize` colours that lookup takes for t.
    static int lookupIndex(int tableSize, double t)
    {
        return int((tableSize - 1) * clampedPosition(t));
    }

private:
    // Clamped before the integer conversion, which is undefined for NaN and
    // out-of-range values; the animation would clamp the time the same way.
    static double clampedPosition(double t)
    {
        return std::isnan(t) ? 0.0 : qBound(0.0, t, 1.0);
    }
};

// The 256 colours of the viridis map, dark purple to yellow, fully opaque.
const QVector<QColor> &viridisColors();

// The map an image starts with: blue, cyan, green, yellow and red, each with
// alpha 200, owned by `parent`.
ColorMap *createDefaultImageColorMap(QObject *parent);
