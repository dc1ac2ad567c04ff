/*
 * Allocates a dataset with uninitialised values and advises huge pages for its value buffer.
 */
#include "unfilleddataset.h"

#include "hugepages.h"

Dataset *newUnfilledDataset(const QString &name, Dataset::DataType type, const QVector<int> &shape)
{
    auto *dataset = new Dataset(name, type, shape, Qt::Uninitialized);
    adviseHugePages(dataset->data.data(), dataset->data.size());
    return dataset;
}
