#include "nonuniformimage.h"

#include "colormap.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// n + 1 edges of the n cells of a scale; a single value's cell is one unit
// wide, as the uniform image draws it.
QVector<double> cellEdges(const QVector<double> &scale)
{
    const int n = scale.size();
    if (n == 1)
        return {scale[0] - 0.5, scale[0] + 0.5};
    QVector<double> edges(n + 1);
    edges[0] = scale[0];
    for (int i = 1; i < n; ++i)
        edges[i] = (scale[i - 1] + scale[i]) / 2;
    edges[n] = scale[n - 1];
    return edges;
}

// Whether each cell has two edges: a NaN scale value leaves its own cell and
// those beside it without one, and such cells are not drawn.
QVector<bool> cellsWithEdges(const QVector<double> &edges)
{
    QVector<bool> drawn(edges.size() - 1);
    for (int i = 0; i < drawn.size(); ++i)
        drawn[i] = !std::isnan(edges[i]) && !std::isnan(edges[i + 1]);
    return drawn;
}

// The edges with every NaN one moved onto the edge before it (onto the first
// other one at the start), so that a search can run over them; the cells
// this narrows or widens are those without two edges.
QVector<double> searchableEdges(QVector<double> edges)
{
    const auto known = std::find_if(edges.begin(), edges.end(), [](double edge) { return !std::isnan(edge); });
    if (known == edges.end())
        return edges;
    double previous = *known;
    for (double &edge : edges) {
        if (std::isnan(edge))
            edge = previous;
        previous = edge;
    }
    return edges;
}

// The start of the first drawn cell and the end of the last; false when no
// cell is drawn.
bool drawnSpan(const QVector<double> &edges, const QVector<bool> &drawn, double *start, double *end)
{
    const int first = drawn.indexOf(true);
    if (first < 0)
        return false;
    *start = edges[first];
    *end = edges[drawn.lastIndexOf(true) + 1];
    return true;
}

// Finite edges that never turn back: cells that do not overlap.
bool inOrder(const QVector<double> &edges)
{
    const auto finite = [](double edge) { return std::isfinite(edge); };
    if (!std::all_of(edges.begin(), edges.end(), finite))
        return false;
    return std::is_sorted(edges.begin(), edges.end()) || std::is_sorted(edges.rbegin(), edges.rend());
}

// The cell of ordered edges that holds `position`, or -1 outside them all.
// A cell holds its edge at the start of the scale, not the one at its end.
int cellAt(const QVector<double> &edges, double position)
{
    const bool rising = edges.first() <= edges.last();
    const auto after = rising ? std::upper_bound(edges.begin(), edges.end(), position)
                              : std::upper_bound(edges.begin(), edges.end(), position, std::greater<double>());
    const int cell = int(after - edges.begin()) - 1;
    return cell < edges.size() - 1 ? cell : -1;
}

} // namespace

NonUniformImage::NonUniformImage(QGraphicsItem *parent)
    : QGraphicsObject(parent), colorMap(createDefaultImageColorMap(this))
{
}

void NonUniformImage::setData(const QVector<double> &xs, const QVector<double> &ys,
                              const QVector<double> &values, double min, double max)
{
    if (values.size() < qint64(xs.size()) * ys.size()) {
        setRows(xs, {}, ImageRowReader(), min, max);
        return;
    }
    setRows(xs, ys, columnMajorRows(values, xs.size(), ys.size()), min, max);
}

void NonUniformImage::setRows(const QVector<double> &xs, const QVector<double> &ys, const ImageRowReader &readRow,
                              double min, double max)
{
    const int nx = xs.size();
    const int ny = ys.size();
    screenImage = QImage();
    // Nothing to show for an empty scale or too few values.
    if (nx == 0 || ny == 0) {
        image = QImage();
        xEdges.clear();
        yEdges.clear();
        xDrawn.clear();
        yDrawn.clear();
        rect = QRectF();
        return;
    }
    image = colorValues(nx, ny, readRow, ColorMap::lookupTable(colorMap), min, max);
    const QVector<double> allXEdges = cellEdges(xs);
    const QVector<double> allYEdges = cellEdges(ys);
    xDrawn = cellsWithEdges(allXEdges);
    yDrawn = cellsWithEdges(allYEdges);
    xEdges = searchableEdges(allXEdges);
    yEdges = searchableEdges(allYEdges);
    double left = 0, right = 0, bottom = 0, top = 0;
    if (drawnSpan(xEdges, xDrawn, &left, &right) && drawnSpan(yEdges, yDrawn, &bottom, &top))
        rect = QRectF(QPointF(left, bottom), QPointF(right, top));
    else
        rect = QRectF();
}

QRectF NonUniformImage::boundingRect() const
{
    return rect;
}

void NonUniformImage::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (image.isNull())
        return;
    const QTransform toDevice = painter->transform();
    if (toDevice.type() > QTransform::TxScale || !hasOrderedEdges()) {
        paintCells(painter);
        return;
    }
    const QRect area = visibleDeviceArea(painter, rect.normalized());
    if (area.isEmpty())
        return;
    if (screenImage.isNull() || toDevice != screenTransform || area != screenArea)
        sampleForScreen(toDevice, area);
    painter->save();
    painter->resetTransform();
    painter->drawImage(screenArea.topLeft(), screenImage);
    painter->restore();
}

bool NonUniformImage::hasOrderedEdges() const
{
    return inOrder(xEdges) && inOrder(yEdges);
}

// Each device pixel takes the cell under its centre, as the painter fills
// unsmoothed rectangles; done once per change of transform or data, an image
// of millions of cells costs a paint no more than the screen's pixels.
void NonUniformImage::sampleForScreen(const QTransform &toDevice, const QRect &area)
{
    // The old copy goes first: two at once would raise the peak memory.
    screenImage = QImage();
    screenTransform = toDevice;
    screenArea = area;
    const QTransform toData = toDevice.inverted();
    const auto drawnCellAt = [](const QVector<double> &edges, const QVector<bool> &drawn, double position) {
        const int cell = cellAt(edges, position);
        return cell >= 0 && drawn[cell] ? cell : -1;
    };
    QVector<int> columnOf(area.width());
    for (int px = 0; px < area.width(); ++px)
        columnOf[px] = drawnCellAt(xEdges, xDrawn, toData.m11() * (area.left() + px + 0.5) + toData.dx());
    QVector<int> rowOf(area.height());
    for (int py = 0; py < area.height(); ++py)
        rowOf[py] = drawnCellAt(yEdges, yDrawn, toData.m22() * (area.top() + py + 0.5) + toData.dy());
    screenImage = pickPixels(image, columnOf, rowOf);
}

// Cells one by one in column order, later ones covering earlier ones: for
// scales that turn back, whose cells overlap, or hold an infinite value, and
// for transforms that do more than scale.
void NonUniformImage::paintCells(QPainter *painter) const
{
    painter->save();
    painter->setPen(Qt::NoPen);
    for (int i = 0; i < image.width(); ++i) {
        for (int j = 0; j < image.height(); ++j) {
            const QRgb color = image.pixel(i, j);
            if (qAlpha(color) == 0 || !xDrawn[i] || !yDrawn[j])
                continue;
            painter->setBrush(QColor::fromRgba(color));
            painter->drawRect(
                QRectF(QPointF(xEdges[i], yEdges[j]), QPointF(xEdges[i + 1], yEdges[j + 1])).normalized());
        }
    }
    painter->restore();
}
