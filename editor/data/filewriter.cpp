/*
 * Holds the target path and the tree shared by the format writers.
 */
#include "filewriter.h"

FileWriter::FileWriter(Object *root, const QString &path)
    : path(path)
    , root(root)
{
}

FileWriter::~FileWriter() = default;
