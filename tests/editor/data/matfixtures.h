#pragma once

#include "dataset.h"

#include <QString>
#include <QVector>

class Object;

// Builders for the expected trees of the MAT tests.
Dataset *makeDataset(const QString &name, Dataset::DataType type, const QVector<int> &dims,
                     const QVector<double> &rowMajorValues);
void addDataset(Object *parent, const QString &name, Dataset::DataType type, const QVector<int> &dims,
                const QVector<double> &rowMajorValues);
// Values v(i, j, k) = 100 i + 10 j + k of a 2 x 3 x 4 array, in row-major order.
QVector<double> indexedValues234();
