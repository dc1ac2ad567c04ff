#pragma once

#include <QByteArray>
#include <QVector>

#include <matio.h>

// Reads a deflated MAT 7.3 array of class `kind` and `extents` (as matio gives
// them) into `values` in row-major order, with the element types of the tree.
// The calling thread, which holds hdf5Mutex, reads the stored chunks through
// HDF5 while other threads inflate them and put their elements in place.
// False when the array has another filter, element type or layout, when a
// chunk is missing or does not inflate to its size: the caller then leaves
// the array to HDF5, which inflates what it can and refuses what is damaged.
bool readDeflatedChunks(const QByteArray &filePath, const QByteArray &objectPath, matio_classes kind,
                        const QVector<int> &extents, char *values);
