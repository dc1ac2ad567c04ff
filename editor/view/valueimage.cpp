#include "valueimage.h"

#include "colormap.h"
#include "hugepages.h"
#include "parallelparts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr QRgb transparentWhite = 0x00FFFFFF;

// From this many values on an image is stored as indices into its colours.
constexpr qint64 indexedImageThreshold = qint64(1) << 20;

// From this size on an image at screen resolution takes whole huge pages.
constexpr qint64 hugePageImageBytes = qint64(1) << 20;

// Enough rows that the work outweighs starting threads: about 64k values.
int parallelRowThreshold(int columns)
{
    return std::max(2, (1 << 16) / std::max(columns, 1));
}

// A premultiplied image of `size` pixels. One of a screen's size lies in
// huge pages: its fresh memory would otherwise cost a page fault per 4 KiB,
// which on a virtual machine takes longer than filling it.
QImage premultipliedImage(QSize size)
{
    const qint64 bytesPerLine = qint64(size.width()) * qint64(sizeof(QRgb));
    const qint64 bytes = bytesPerLine * size.height();
    char *pixels = bytes >= hugePageImageBytes ? allocateHugePages(bytes) : nullptr;
    if (!pixels)
        return QImage(size, QImage::Format_ARGB32_Premultiplied);
    return QImage(reinterpret_cast<uchar *>(pixels), size.width(), size.height(), bytesPerLine,
                  QImage::Format_ARGB32_Premultiplied, [](void *buffer) { std::free(buffer); }, pixels);
}

} // namespace

ImageRowReader columnMajorRows(const QVector<double> &values, int columns, int rows)
{
    return [&values, rows, columns](int row, double *out) {
        for (int i = 0; i < columns; ++i)
            out[i] = values[i * rows + row];
    };
}

QImage colorValues(int columns, int rows, const ImageRowReader &readRow, const QVector<QRgb> &colors, double min,
                   double max)
{
    // A large image keeps one byte per value, an index into the map's
    // colours with transparent white after them: a quarter of the memory to
    // fill, and the same colour for every pixel.
    const bool indexed = qint64(columns) * rows >= indexedImageThreshold && colors.size() < 256;
    QImage image(columns, rows, indexed ? QImage::Format_Indexed8 : QImage::Format_ARGB32);
    if (indexed)
        image.setColorTable(QVector<QRgb>(colors) << transparentWhite);
    adviseHugePages(reinterpret_cast<char *>(image.bits()), image.sizeInBytes());
    uchar *const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int tableSize = colors.size();
    // Rows in parts, one to each thread, each row read and coloured in order.
    runInParts(rows, parallelRowThreshold(columns), [&](int firstRow, int endRow) {
        std::vector<double> row(size_t(columns), 0.0);
        for (int j = firstRow; j < endRow; ++j) {
            readRow(j, row.data());
            uchar *const line = bits + j * bytesPerLine;
            if (indexed) {
                for (int i = 0; i < columns; ++i) {
                    const double v = row[size_t(i)];
                    line[i] = uchar(std::isfinite(v) ? ColorMap::lookupIndex(tableSize, (v - min) / (max - min))
                                                     : tableSize);
                }
            } else {
                auto *const pixels = reinterpret_cast<QRgb *>(line);
                for (int i = 0; i < columns; ++i) {
                    const double v = row[size_t(i)];
                    pixels[i] = std::isfinite(v) ? ColorMap::lookup(colors, (v - min) / (max - min))
                                                 : transparentWhite;
                }
            }
        }
    });
    return image;
}

QRect visibleDeviceArea(const QPainter *painter, const QRectF &rect)
{
    const QPaintDevice *device = painter->device();
    return painter->transform().mapRect(rect).toAlignedRect() & QRect(0, 0, device->width(), device->height());
}

QImage pickPixels(const QImage &image, const QVector<int> &columnOf, const QVector<int> &rowOf)
{
    QImage picked = premultipliedImage(QSize(columnOf.size(), rowOf.size()));
    // Indexed pixels look their colour up in the premultiplied table.
    QVector<QRgb> table = image.colorTable();
    for (QRgb &color : table)
        color = qPremultiply(color);
    const QRgb *const colors = table.constData();
    const bool indexed = image.format() == QImage::Format_Indexed8;
    // Columns outside the image are left out once, not looked at per row.
    std::vector<int> xs;
    std::vector<int> columns;
    for (int x = 0; x < columnOf.size(); ++x) {
        if (columnOf[x] >= 0 && columnOf[x] < image.width()) {
            xs.push_back(x);
            columns.push_back(columnOf[x]);
        }
    }
    const size_t count = xs.size();
    uchar *const bits = picked.bits();
    const qsizetype bytesPerLine = picked.bytesPerLine();
    // One thread: a screen's pixels take about a millisecond, less than
    // starting threads on a busy machine.
    for (int y = 0; y < rowOf.size(); ++y) {
        auto *const target = reinterpret_cast<QRgb *>(bits + y * bytesPerLine);
        std::fill(target, target + columnOf.size(), QRgb(0));
        const int row = rowOf[y];
        if (row < 0 || row >= image.height())
            continue;
        const uchar *const source = image.constScanLine(row);
        if (indexed) {
            for (size_t k = 0; k < count; ++k)
                target[xs[k]] = colors[source[columns[k]]];
        } else {
            const auto *const pixels = reinterpret_cast<const QRgb *>(source);
            for (size_t k = 0; k < count; ++k)
                target[xs[k]] = qPremultiply(pixels[columns[k]]);
        }
    }
    return picked;
}
