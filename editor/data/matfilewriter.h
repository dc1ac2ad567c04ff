#pragma once

#include "filewriter.h"

#include <QByteArrayList>

#include <matio.h>

#include <vector>

class Attribute;
class Dataset;
class Group;
class MatVariableStream;

// Saves a tree as a MAT file through matio: datasets as numeric arrays,
// attributes as character rows, groups as 1 x 1 structures. Only names,
// shapes and values are kept.
class MatFileWriter : public FileWriter
{
public:
    MatFileWriter(Object *root, const QString &path, int version);

    bool write() override;

    int version;

private:
    // Appends the name of every variable written to `names`.
    bool writeVariables(MatVariableStream &stream, QByteArrayList &names);
    // Null either for a node that is left out or, with `errorString` set, on failure.
    matvar_t *createVariable(const Object *node);
    matvar_t *createNumericVariable(const Dataset *dataset);
    matvar_t *createCharVariable(const Attribute *attribute);
    matvar_t *createStructVariable(const Group *group);

    // Reordered values that matio writes from, kept until their variable is written.
    std::vector<QByteArray> m_valueCopies;
};
