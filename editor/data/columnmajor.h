#pragma once

#include <QVector>

#include <algorithm>
#include <cstring>
#include <type_traits>

// Copies a column-major block of `extents` (rank 2 or more) into row-major
// order within a target whose last extent is `targetLastExtent`, so that a
// block holding a range of the last axis lands in its columns of the whole
// array. Each element is converted with a plain cast.
//
// Walks tiles of the two fastest axes so that both sides stay in cache, and
// steps the coordinates of the other axes incrementally.
template <class From, class To>
void copyColumnMajorBlock(const From *source, To *target, const QVector<qint64> &extents, qint64 targetLastExtent)
{
    const int rank = extents.size();
    QVector<qint64> sourceStrides(rank);
    QVector<qint64> targetStrides(rank);
    qint64 running = 1;
    for (int d = 0; d < rank; ++d) {
        sourceStrides[d] = running;
        running *= extents[d];
    }
    running = 1;
    for (int d = rank - 1; d >= 0; --d) {
        targetStrides[d] = running;
        running *= d == rank - 1 ? targetLastExtent : extents[d];
    }

    constexpr qint64 tile = 32;
    const qint64 rows = extents[0];
    const qint64 columns = extents[rank - 1];
    const qint64 sourceColumnStep = sourceStrides[rank - 1];
    const qint64 targetRowStep = targetStrides[0];
    QVector<qint64> middle(rank, 0);
    qint64 sourceOffset = 0;
    qint64 targetOffset = 0;
    for (;;) {
        for (qint64 r0 = 0; r0 < rows; r0 += tile) {
            const qint64 r1 = std::min(rows, r0 + tile);
            for (qint64 c0 = 0; c0 < columns; c0 += tile) {
                const qint64 c1 = std::min(columns, c0 + tile);
                for (qint64 r = r0; r < r1; ++r) {
                    const From *from = source + sourceOffset + r + c0 * sourceColumnStep;
                    To *to = target + targetOffset + r * targetRowStep + c0;
                    for (qint64 c = c0; c < c1; ++c, from += sourceColumnStep, ++to)
                        *to = To(*from);
                }
            }
        }
        // Next position of the axes between the first and the last.
        int d = rank - 2;
        for (; d >= 1; --d) {
            if (++middle[d] < extents[d]) {
                sourceOffset += sourceStrides[d];
                targetOffset += targetStrides[d];
                break;
            }
            middle[d] = 0;
            sourceOffset -= (extents[d] - 1) * sourceStrides[d];
            targetOffset -= (extents[d] - 1) * targetStrides[d];
        }
        if (d < 1)
            return;
    }
}

// The extents without those of 1, which change neither order.
inline QVector<qint64> significantExtents(const QVector<int> &dims)
{
    QVector<qint64> extents;
    for (int extent : dims) {
        if (extent != 1)
            extents.append(extent);
    }
    return extents;
}

// Copies an array of extents `dims` stored column-major in `source` into
// row-major order in `target`: the element at subscripts (i0, i1, ...) keeps
// them. Row-major data of extents (d0, ..., dn) is column-major data of
// (dn, ..., d0), so the same call with the extents reversed turns row-major
// into column-major.
template <class From, class To>
void columnMajorToRowMajor(const From *source, To *target, const QVector<int> &dims)
{
    // Counted first: most arrays are vectors, which need no list of extents.
    qint64 count = 1;
    int significant = 0;
    for (int extent : dims) {
        count *= extent;
        significant += extent != 1;
    }
    if (count == 0)
        return;
    if (significant >= 2) {
        const QVector<qint64> extents = significantExtents(dims);
        copyColumnMajorBlock(source, target, extents, extents.last());
    } else if constexpr (std::is_same_v<From, To>) {
        std::memcpy(target, source, size_t(count) * sizeof(To));
    } else {
        for (qint64 i = 0; i < count; ++i)
            target[i] = To(source[i]);
    }
}
