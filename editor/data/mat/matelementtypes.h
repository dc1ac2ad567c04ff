#pragma once

#include "columnmajor.h"

#include <QtGlobal>
#include <QVector>

#include <matio.h>

#include <cstddef>

// The bytes of one element of a numeric class the reader loads.
inline size_t classElementSize(matio_classes kind)
{
    switch (kind) {
    case MAT_C_DOUBLE:
        return 8;
    case MAT_C_SINGLE:
    case MAT_C_INT32:
        return 4;
    case MAT_C_INT16:
    case MAT_C_UINT16:
        return 2;
    default:
        return 1;
    }
}

// Calls `copy` with a value of the element type matio delivers for `kind` and
// one of the element type the tree stores: four- and eight-byte elements
// travel as raw words, the narrower integers widen.
template <class Copy>
void withElementTypes(matio_classes kind, Copy copy)
{
    switch (kind) {
    case MAT_C_DOUBLE:
        copy(quint64(), quint64());
        break;
    case MAT_C_SINGLE:
    case MAT_C_INT32:
        copy(quint32(), quint32());
        break;
    case MAT_C_INT8:
        copy(qint8(), qint32());
        break;
    case MAT_C_UINT8:
        copy(quint8(), qint32());
        break;
    case MAT_C_INT16:
        copy(qint16(), qint32());
        break;
    case MAT_C_UINT16:
        copy(quint16(), qint32());
        break;
    default:
        break;
    }
}

// Copies an array of class `kind` and extents `dims` from matio's column-major
// values into the row-major values of its dataset.
inline void copyFromColumnMajor(matio_classes kind, const void *source, char *target, const QVector<int> &dims)
{
    withElementTypes(kind, [&](auto from, auto to) {
        using From = decltype(from);
        using To = decltype(to);
        columnMajorToRowMajor(static_cast<const From *>(source), reinterpret_cast<To *>(target), dims);
    });
}
