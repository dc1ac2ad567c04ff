/*
 * Checks the colour map used for images. Parameterised rows pin ColorMap::colorAt on the default
 * image map at its stops, between stops, outside [0, 1], and at NaN and the infinities. Further
 * tests check three things: that a lookup leaves no state behind and leaves the map stopped, that
 * the precomputed lookup table agrees with colorAt everywhere, and that the viridis table is
 * opaque, ordered and builds a map with evenly spaced stops.
 */
#include "colormap.h"

#include "caselabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// One case of the parameterised lookup test: label names the case, t is the position handed to
// colorAt, and expected is compared as rgba, so its alpha of 200 counts too.
struct LookupRow
{
    std::string label;
    double t;
    QColor expected;
};

// Non-finite positions for the rows below; NaN falls back to the first stop like any position
// below the range.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

const LookupRow lookupRows[] = {
    {"first_stop", 0, QColor(0, 0, 255, 200)},
    {"inner_stop", 0.5, QColor(0, 255, 0, 200)},
    {"last_stop", 1, QColor(255, 0, 0, 200)},
    // 250 ms give time 31, position 0.124, 0.496 of the way to cyan: 255 * 0.496 truncated.
    {"between_stops_truncates_channels", 0.125, QColor(0, 126, 255, 200)},
    // Time 62 is 0.248: short of the cyan stop, 0.992 of the way.
    {"lookup_resolution_is_one_in_250", 0.2499, QColor(0, 252, 255, 200)},
    {"below_range_takes_first", -3, QColor(0, 0, 255, 200)},
    {"above_range_takes_last", 7.5, QColor(255, 0, 0, 200)},
    {"nan_takes_first", nan, QColor(0, 0, 255, 200)},
    {"infinity_takes_last", infinity, QColor(255, 0, 0, 200)},
    {"minus_infinity_takes_first", -infinity, QColor(0, 0, 255, 200)},
};

class ColorMapLookup : public testing::TestWithParam<LookupRow>
{
};

TEST_P(ColorMapLookup, InterpolatesBetweenStops)
{
    const LookupRow &row = GetParam();
    // Five stops: blue, cyan, green, yellow, red.
    QObject owner;
    ColorMap *map = createDefaultImageColorMap(&owner);
    const QColor color = ColorMap::colorAt(map, row.t);
    // Comparing rgba values rather than QColor objects ignores the colour spec, and the message
    // prints both colours as #AARRGGBB hex.
    EXPECT_EQ(color.rgba(), row.expected.rgba())
        << color.name(QColor::HexArgb).toStdString() << " expected "
        << row.expected.name(QColor::HexArgb).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, ColorMapLookup, testing::ValuesIn(lookupRows), CaseLabel());

TEST(ColorMap, RepeatedLookupsDoNotDependOnTheLastOne)
{
    QObject owner;
    ColorMap *map = createDefaultImageColorMap(&owner);
    const QColor first = ColorMap::colorAt(map, 0.3);
    // A lookup at another position comes in between, so a result carried over from the previous
    // call would show as a different colour at 0.3.
    ColorMap::colorAt(map, 0.9);
    EXPECT_EQ(ColorMap::colorAt(map, 0.3), first);
    EXPECT_EQ(map->state(), QAbstractAnimation::Stopped);
}

TEST(ColorMap, LookupTableGivesTheSameColoursAsTheAnimation)
{
    QObject owner;
    ColorMap *map = createDefaultImageColorMap(&owner);
    const QVector<QRgb> table = ColorMap::lookupTable(map);
    // 251 entries give one per step of 1/250 from 0 to 1 inclusive, the resolution the lookup rows
    // pin.
    ASSERT_EQ(table.size(), 251);
    // Positions off the 1/1000 grid below: non-finite values, both sides outside the range, and
    // 0.999 just short of the last stop.
    const double special[] = {nan, infinity, -infinity, -0.5, 1.5, 0.25, 0.75, 0.999};
    for (double t : special)
        EXPECT_EQ(ColorMap::lookup(table, t), ColorMap::colorAt(map, t).rgba()) << "at " << t;
    // 1001 positions, four per table step, so every entry and the steps between them are compared
    // with the animation.
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0;
        EXPECT_EQ(ColorMap::lookup(table, t), ColorMap::colorAt(map, t).rgba()) << "at " << t;
    }
}

TEST(ViridisColors, HoldsTheOpaquePublishedTable)
{
    const QVector<QColor> &colors = viridisColors();
    ASSERT_EQ(colors.size(), 256);
    EXPECT_EQ(colors[0], QColor::fromRgbF(0.267004, 0.004874, 0.329415, 1));
    EXPECT_EQ(colors[128], QColor::fromRgbF(0.127568, 0.566949, 0.550556, 1));
    EXPECT_EQ(colors[255], QColor::fromRgbF(0.993248, 0.906157, 0.143936, 1));
    for (int i = 0; i < colors.size(); ++i)
        EXPECT_EQ(colors[i].alpha(), 255) << "entry " << i;
}

TEST(ViridisColors, GreenRisesWithEveryEntry)
{
    // Green rises with every entry of viridis; a swapped or repeated row breaks that.
    const QVector<QColor> &colors = viridisColors();
    // Strictly greater, so a repeated row fails as surely as a swapped one.
    for (int i = 1; i < colors.size(); ++i)
        EXPECT_GT(colors[i].greenF(), colors[i - 1].greenF()) << "entry " << i;
}

TEST(ViridisColors, BuildsAMapWithStopsAtEvenPositions)
{
    ColorMap map;
    const QVector<QColor> &colors = viridisColors();
    // Stop i sits at i/255, so the 256 stops fill 0 to 1 evenly with the last one exactly at 1.
    for (int i = 0; i < colors.size(); ++i)
        map.setKeyValueAt(i / 255.0, colors[i]);
    // The interpolation works on 8-bit channels.
    EXPECT_EQ(ColorMap::colorAt(&map, 0).rgba(), colors[0].rgba());
    EXPECT_EQ(ColorMap::colorAt(&map, 1).rgba(), colors[255].rgba());
    // Position 0.5 lies between stops 127 and 128.
    const QColor middle = ColorMap::colorAt(&map, 0.5);
    // Only bounds are checked because the 8-bit interpolation rounds the middle colour.
    EXPECT_GE(middle.green(), colors[127].green());
    EXPECT_LE(middle.green(), colors[128].green());
}

} // namespace
