#pragma once

#include "dataset.h"

// A dataset of `shape` (whose extents multiply to `count`) with its values
// left for the caller to fill, for readers that write every element anyway.
// Large value buffers are backed by huge pages where the system offers them.
Dataset *newUnfilledDataset(const QString &name, Dataset::DataType type, const QVector<int> &shape, int count);
