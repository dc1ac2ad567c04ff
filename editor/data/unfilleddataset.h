#pragma once

#include "dataset.h"

// Asks for huge pages behind the whole 2 MiB pages of a buffer not yet
// touched, which saves most of the page faults and TLB misses of filling it.
void adviseHugePages(char *bytes, qint64 size);

// A dataset of `shape` (checked with Dataset::shapeFits) with its values left
// for the caller to fill, for readers that write every element anyway.
// Large value buffers are backed by huge pages where the system offers them.
Dataset *newUnfilledDataset(const QString &name, Dataset::DataType type, const QVector<int> &shape);
