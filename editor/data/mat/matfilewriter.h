#pragma once

#include "filewriter.h"

#include <QList>
#include <QStringList>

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
    // What making variables needs of its own, so that several threads can make them.
    struct Making
    {
        QString error;
        QStringList messages;
        // How many structures enclose the variable being made.
        int depth = 0;
        // Reordered values that matio writes from, kept until their variable is written.
        std::vector<QByteArray> valueCopies;
    };
    // The variables of some children of the root, written to a file in memory.
    struct VariableRun
    {
        VariableRun() = default;
        VariableRun(VariableRun &&other) noexcept;
        ~VariableRun();
        int descriptor = -1;
        // The nodes whose variables the run holds.
        QList<const Object *> nodes;
        QStringList messages;
        QString error;
    };

    // Appends the node of every variable written to `written`.
    bool writeVariables(MatVariableStream &stream, QList<const Object *> &written);
    VariableRun writeRun(const QList<Object *> &children) const;
    // Null either for a node that is left out or, with `making.error` set, on failure.
    matvar_t *createVariable(const Object *node, Making &making) const;
    matvar_t *createNumericVariable(const Dataset *dataset, Making &making) const;
    matvar_t *createCharVariable(const Attribute *attribute, Making &making) const;
    matvar_t *createStructVariable(const Group *group, Making &making) const;
};
