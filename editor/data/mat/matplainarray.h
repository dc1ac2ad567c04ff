#pragma once

#include "dataset.h"

#include <QtGlobal>

#include <matio.h>

#include <memory>

// A MAT 5 variable whose dataset is made straight from the bytes of its
// array element, without matio: a real array of a numeric class the tree
// reads, whose real part holds exactly the values its extents ask for, of
// any stored numeric type. For a file of many small variables matio's own
// work per variable costs more than the values.
struct MatPlainArray
{
    // Null when the element is anything else: matio reads it then.
    std::unique_ptr<Dataset> dataset;
    matio_classes kind = MAT_C_EMPTY;
    // How the file holds it besides its class: the type its values are
    // stored in, and whether it is a logical array.
    matio_types storedType = MAT_T_UNKNOWN;
    bool isLogical = false;
};

// Whether the contents of a miMATRIX element (the bytes after its tag) may
// be a plain array, judged from its array flags alone.
bool mayBeMatPlainArray(const char *contents, qint64 length, bool bigEndian);

// The dataset of a miMATRIX element's contents, with the values matio would
// hand over for its class, reordered row-major, its statistics made.
MatPlainArray readMatPlainArray(const char *contents, qint64 length, bool bigEndian);

// The shape of the dataset of an array of `extents`: 1 x 1 is a scalar and
// n x 1 a vector; every other shape keeps its extents.
QVector<int> matDatasetShape(const QVector<int> &extents);
// The type of the dataset an array of class `kind` becomes: integer classes
// widen to Int32.
Dataset::DataType matDatasetType(matio_classes kind);
