#pragma once

#include "filewriter.h"

#include <hdf5.h>

namespace H5 {
class H5Location;
} // namespace H5

class Dataset;
class ReplacingFileWrite;

// Saves a tree as a VRX file. The file is written beside the target and put in
// its place only when every step succeeded, so a failed save keeps the old file.
class VrxFileWriter : public FileWriter
{
public:
    VrxFileWriter(Object *root, const QString &path);

    bool write() override;

private:
    bool writeFile(ReplacingFileWrite &target);
    // True, with `errorString` set, once a write to the file has failed.
    bool stoppedByWriteError();
    // Each step returns false with `errorString` naming what failed.
    bool writeGroup(Object *node, const H5::H5Location &location);
    bool writeDataset(Dataset *dataset, const H5::H5Location &location);
    bool writeAttributes(Object *node, hid_t object);
    bool writeStringAttribute(hid_t object, const Object *node, const QString &name, const QString &value);
    bool attachScales(const H5::H5Location &file, Object *node);
    bool attachScale(const H5::H5Location &file, Dataset *dataset, int dimension, Dataset *scale);

    // The errno of the first failed write of the file being written, or 0.
    int *m_writeError = nullptr;
};
