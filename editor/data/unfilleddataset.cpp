#include "unfilleddataset.h"

#include "hugepages.h"

Dataset *newUnfilledDataset(const QString &name, Dataset::DataType type, const QVector<int> &shape, int count)
{
    auto *dataset = new Dataset(name, type, QVector<int>(shape.size(), 0));
    dataset->data = QByteArray(count * dataset->elementSize(), Qt::Uninitialized);
    adviseHugePages(dataset->data.data(), dataset->data.size());
    dataset->count = count;
    dataset->setDims(shape);
    return dataset;
}
