#pragma once

#include "filereader.h"

#include <QHash>
#include <QVector>

#include <hdf5.h>

class Dataset;
struct VrxWalkContext;

// Reads a VRX file, or any other HDF5 file, into a tree. Objects it cannot
// represent are left out and named in `messages`, so a later save does not
// drop them unannounced.
class VrxFileReader : public FileReader
{
public:
    explicit VrxFileReader(const QString &path);

    bool read() override;

    // Builds the dataset behind an open id under the walk's current group;
    // null when it is left out.
    Dataset *readDataset(hid_t id, const QString &name, VrxWalkContext *context);

private:
    // Dataset path -> per dimension, the file path of its attached scale.
    void resolveScaleLinks(const QHash<QString, QVector<QString>> &scalePaths);
};
