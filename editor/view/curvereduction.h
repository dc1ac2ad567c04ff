#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QVector>

// A polyline through many points reduced to what a screen can show: within
// each half of a device pixel column, the first, the lowest, the highest and
// the last point that falls in it, joined in their order. Drawn with the same pen it
// inks the same pixels as the polyline through every point.
struct CurveReduction
{
    // `toDevice` maps x and y separately (a scale and a translation, as a
    // view box's transform does). Only points whose x lies within `left` to
    // `right`, or a pixel beyond, are reduced by column; runs of points
    // further out, whose segments the clip hides, keep just their first and
    // last point. Points
    // with a non-finite coordinate are left out, as the full polyline leaves
    // them out. With x sorted ascending the visible points are found by binary
    // search; otherwise one pass visits every point.
    static QPolygonF reduce(const QVector<QPointF> &points, bool sortedByX, double xScale, double xOffset,
                            double yScale, double yOffset, double left, double right);

    // The range of indices that the reduction of sorted points has to visit:
    // the visible points and one finite neighbour beyond each end.
    static std::pair<int, int> visibleSpan(const QVector<QPointF> &points, double left, double right);
};
