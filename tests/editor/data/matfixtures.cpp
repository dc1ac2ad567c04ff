/*
 * Builds Dataset objects with set contents for the expected trees of the MAT tests. makeDataset
 * writes the row-major values straight into the dataset's buffer and computes its statistics once
 * at the end; addDataset hangs the result under a parent.
 */
#include "matfixtures.h"

#include "object.h"

Dataset *makeDataset(const QString &name, Dataset::DataType type, const QVector<int> &dims,
                     const QVector<double> &rowMajorValues)
{
    auto *dataset = new Dataset(name, type, dims);
    char *bytes = dataset->data.data();
    // Stops at the shorter of the values and the count, so extra values are dropped. Any type
    // other than Float64 and Float32 is stored as qint32.
    for (int i = 0; i < rowMajorValues.size() && i < dataset->count; ++i) {
        // setValue would rescan the statistics for every element.
        if (type == Dataset::Float64)
            reinterpret_cast<double *>(bytes)[i] = rowMajorValues[i];
        else if (type == Dataset::Float32)
            reinterpret_cast<float *>(bytes)[i] = float(rowMajorValues[i]);
        else
            reinterpret_cast<qint32 *>(bytes)[i] = qint32(rowMajorValues[i]);
    }
    dataset->updateStatistics();
    return dataset;
}

void addDataset(Object *parent, const QString &name, Dataset::DataType type, const QVector<int> &dims,
                const QVector<double> &rowMajorValues)
{
    parent->addChild(makeDataset(name, type, dims, rowMajorValues));
}

QVector<double> indexedValues234()
{
    QVector<double> values;
    // k varies fastest, so the values run 0, 1, 2, 3, 10, ..., 23, 100, ..., 123: 24 in all.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k)
                values << 100 * i + 10 * j + k;
    return values;
}
