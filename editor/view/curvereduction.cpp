#include "curvereduction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Half-pixel bins: the segments that join a bin's extremes then stay within
// half a pixel of them, so the pen's antialiased edge reaches the same
// neighbouring columns as the segments through every point would.
constexpr double binsPerPixel = 2;

bool isFinite(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// A run of consecutive points in one column (or beyond one end of the range).
class Run
{
public:
    static constexpr qint64 beforeRange = std::numeric_limits<qint64>::min();
    static constexpr qint64 afterRange = std::numeric_limits<qint64>::max();

    Run(const QVector<QPointF> &points, QPolygonF &out, double xScale, double xOffset, double yScale,
        double yOffset)
        : points(points), out(out), xScale(xScale), xOffset(xOffset), yScale(yScale), yOffset(yOffset)
    {
    }

    void add(int index, qint64 column)
    {
        if (column != key || first < 0) {
            flush();
            key = column;
            first = lowest = highest = last = index;
            return;
        }
        last = index;
        const double y = points[index].y();
        if (y < points[lowest].y())
            lowest = index;
        if (y > points[highest].y())
            highest = index;
    }

    // Every point of `from` to `to`, all in one column, as add would take
    // them one by one; a tight pass over y alone.
    void addSpan(int from, int to, qint64 column)
    {
        int k = from;
        while (k < to && !isFinite(points[k]))
            ++k;
        if (k == to)
            return;
        add(k, column);
        double lowY = points[lowest].y();
        double highY = points[highest].y();
        for (++k; k < to; ++k) {
            const double y = points[k].y();
            if (!std::isfinite(y))
                continue;
            last = k;
            if (y < lowY) {
                lowY = y;
                lowest = k;
            }
            if (y > highY) {
                highY = y;
                highest = k;
            }
        }
    }

    void flush()
    {
        if (first < 0)
            return;
        // Segments between points beyond one end of the range lie wholly
        // outside the clip: only the ends of such a run join the rest.
        const bool outside = key == beforeRange || key == afterRange;
        int order[4] = {first, outside ? first : std::min(lowest, highest),
                        outside ? first : std::max(lowest, highest), last};
        int previous = -1;
        for (int index : order) {
            if (index != previous)
                emit(index);
            previous = index;
        }
        first = -1;
    }

private:
    void emit(int index)
    {
        const QPointF &point = points[index];
        out.append(QPointF(point.x() * xScale + xOffset, point.y() * yScale + yOffset));
    }

    const QVector<QPointF> &points;
    QPolygonF &out;
    const double xScale, xOffset, yScale, yOffset;
    qint64 key = 0;
    int first = -1, lowest = -1, highest = -1, last = -1;
};

} // namespace

std::pair<int, int> CurveReduction::visibleSpan(const QVector<QPointF> &points, double left, double right)
{
    const auto byX = [](const QPointF &point, double x) { return point.x() < x; };
    const auto xBelow = [](double x, const QPointF &point) { return x < point.x(); };
    int begin = int(std::lower_bound(points.begin(), points.end(), left, byX) - points.begin());
    int end = int(std::upper_bound(points.begin(), points.end(), right, xBelow) - points.begin());
    // The segments that enter and leave the range start at the nearest
    // drawn point beyond each end.
    do
        --begin;
    while (begin > 0 && !isFinite(points[begin]));
    begin = std::max(begin, 0);
    while (end < points.size() && !isFinite(points[end]))
        ++end;
    end = std::min(end + 1, int(points.size()));
    return {begin, end};
}

QPolygonF CurveReduction::reduce(const QVector<QPointF> &points, bool sortedByX, double xScale, double xOffset,
                                 double yScale, double yOffset, double left, double right)
{
    // Points less than a pixel beyond an end still ink the edge column
    // through the pen's antialiasing, so they are reduced like visible ones.
    const double reach = 1 / std::abs(xScale);
    if (std::isfinite(reach)) {
        left -= reach;
        right += reach;
    }
    QPolygonF out;
    const auto [begin, end] = sortedByX ? visibleSpan(points, left, right) : std::pair<int, int>(0, points.size());
    Run run(points, out, xScale, xOffset, yScale, yOffset);
    const auto binOf = [&](double x) { return qint64(std::floor((x * xScale + xOffset) * binsPerPixel)); };
    if (sortedByX) {
        // A column's points follow one another: find where each column ends
        // by galloping and bisection, then pass over their y values only.
        const auto inBin = [&](int index, qint64 bin) {
            const double x = points[index].x();
            return x >= left && x <= right && binOf(x) == bin;
        };
        int i = begin;
        while (i < end) {
            const double x = points[i].x();
            if (!isFinite(points[i]) || x < left || x > right) {
                if (isFinite(points[i]))
                    run.add(i, x < left ? Run::beforeRange : Run::afterRange);
                ++i;
                continue;
            }
            const qint64 bin = binOf(x);
            int inside = i + 1; // every point before it lies in the bin
            int step = 1;
            int probe = i + 1;
            while (probe < end && inBin(probe, bin)) {
                inside = probe + 1;
                step *= 2;
                probe = i + step;
            }
            int outside = std::min(probe, end);
            while (inside < outside) {
                const int middle = inside + (outside - inside) / 2;
                if (inBin(middle, bin))
                    inside = middle + 1;
                else
                    outside = middle;
            }
            run.addSpan(i, inside, bin);
            i = inside;
        }
        run.flush();
        return out;
    }
    for (int i = begin; i < end; ++i) {
        const QPointF &point = points[i];
        if (!isFinite(point))
            continue;
        const double x = point.x();
        qint64 column;
        if (x < left)
            column = Run::beforeRange;
        else if (x > right)
            column = Run::afterRange;
        else
            column = binOf(x);
        run.add(i, column);
    }
    run.flush();
    return out;
}
