#pragma once

#include "dataset.h"

// A dataset of `shape` (checked with Dataset::shapeFits) with its values left
// for the caller to fill, for readers that write every element anyway.
// Large value buffers are backed by huge pages where the system offers them.
Dataset *newUnfilledDataset(const QString &name, Dataset::DataType type, const QVector<int> &shape);
