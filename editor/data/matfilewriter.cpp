/*
 * Writes the top-level nodes of a tree into a MAT file of the given version. write opens a
 * replacement through ReplacingFileWrite and streams each converted node through
 * MatVariableStream. It then syncs, reads the file back with checkWrittenMatFile, and only then
 * commits it over the old file. createVariable turns a node into a matio variable, recursing
 * through groups. A set errorString marks a failure, while a bare null only means the node was
 * left out.
 */
#include "matfilewriter.h"

#include "attribute.h"
#include "columnmajor.h"
#include "dataset.h"
#include "group.h"
#include "hdf5mutex.h"
#include "hugepages.h"
#include "matcharacters.h"
#include "matfilecheck.h"
#include "matvariable.h"
#include "matvariablestream.h"
#include "replacingfilewrite.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Whether the values need reordering: arrays with at most one extent above 1
// have the same order both ways.
bool needsReordering(const Dataset *dataset)
{
    // Counts the extents other than 1: {1,5,1} has one and needs no reordering, {2,3} has two and
    // does.
    return std::count_if(dataset->dims.cbegin(), dataset->dims.cend(), [](int extent) { return extent != 1; }) >= 2;
}

// A copy of the dataset's values in column-major order.
QByteArray toColumnMajor(const Dataset *dataset)
{
    QByteArray buffer(dataset->count * dataset->elementSize(), Qt::Uninitialized);
    adviseHugePages(buffer.data(), buffer.size());
    // A row-major {2,3} array is, byte for byte, a column-major {3,2} array. Converting that to
    // row-major {3,2} order therefore yields the column-major order of {2,3}.
    QVector<int> reversed = dataset->dims;
    std::reverse(reversed.begin(), reversed.end());
    // Only 8-byte and 4-byte elements occur here (Float64, and Float32 or Int32), and they move as
    // raw words.
    if (dataset->elementSize() == 8)
        columnMajorToRowMajor(reinterpret_cast<const quint64 *>(dataset->data.constData()),
                              reinterpret_cast<quint64 *>(buffer.data()), reversed);
    else
        columnMajorToRowMajor(reinterpret_cast<const quint32 *>(dataset->data.constData()),
                              reinterpret_cast<quint32 *>(buffer.data()), reversed);
    return buffer;
}

QByteArray variableName(const Object *node)
{
    return node->name.toUtf8();
}

} // namespace

MatFileWriter::MatFileWriter(Object *root, const QString &path, int version)
    : FileWriter(root, path)
    , version(version)
{
}

bool MatFileWriter::write()
{
    ReplacingFileWrite target(path);
    if (!target.open()) {
        errorString = target.errorString;
        return false;
    }
    // names collects what was written, so that checkWrittenMatFile can compare it with what it
    // reads back.
    QByteArrayList names;
    {
        // matio writes MAT 7.3 through HDF5.
        QMutexLocker locker(version == MAT_FT_MAT73 ? &hdf5Mutex : nullptr);
        MatVariableStream stream(target.temporaryPath(), target.descriptor(), version);
        if (!stream.open() || !writeVariables(stream, names) || !stream.close()) {
            // An error set by the writer's own steps, such as createVariable, is kept in
            // preference to the stream's.
            if (errorString.isEmpty())
                errorString = stream.errorString;
            return false;
        }
    }
    // matio does not notice a failed write: the file is read back before it
    // may replace the old one.
    QString problem;
    // problem stays empty when the sync fails, and then the target's own error is reported.
    if (!target.sync() || !checkWrittenMatFile(target.descriptor(), version, names, problem)) {
        errorString = problem.isEmpty() ? target.errorString
                                        : QObject::tr("Cannot write the MAT file %1: %2").arg(path, problem);
        return false;
    }
    if (!target.commit()) {
        errorString = target.errorString;
        return false;
    }
    return true;
}

bool MatFileWriter::writeVariables(MatVariableStream &stream, QByteArrayList &names)
{
    QSet<QByteArray> written;
    // Only the direct children of root become top-level variables; deeper nodes reach the file
    // inside structures.
    for (const Object *child : root->objects()) {
        const MatVariable variable(createVariable(child));
        // errorString is checked before variable, because a null variable on its own only means
        // the node was left out.
        if (!errorString.isEmpty())
            return false;
        if (!variable)
            continue;
        const QByteArray name(variable->name);
        // Two children whose UTF-8 names match would give two variables of one name, so writing
        // stops.
        if (written.contains(name)) {
            errorString = QObject::tr("Cannot write '%1' to the MAT file").arg(child->name);
            return false;
        }
        if (!stream.write(variable.get()))
            return false;
        written.insert(name);
        names.append(name);
        // The copies are released once their variable is written, so at most one top-level
        // variable's reordered values are held at a time.
        m_valueCopies.clear();
    }
    return true;
}

matvar_t *MatFileWriter::createVariable(const Object *node)
{
    if (const auto *dataset = qobject_cast<const Dataset *>(node))
        return createNumericVariable(dataset);
    if (const auto *attribute = qobject_cast<const Attribute *>(node))
        return createCharVariable(attribute);
    if (const auto *group = qobject_cast<const Group *>(node))
        return createStructVariable(group);
    return nullptr;
}

matvar_t *MatFileWriter::createNumericVariable(const Dataset *dataset)
{
    matio_classes kind;
    matio_types type;
    switch (dataset->type) {
    case Dataset::Float32:
        kind = MAT_C_SINGLE;
        type = MAT_T_SINGLE;
        break;
    case Dataset::Float64:
        kind = MAT_C_DOUBLE;
        type = MAT_T_DOUBLE;
        break;
    case Dataset::Int32:
        kind = MAT_C_INT32;
        type = MAT_T_INT32;
        break;
    default:
        return nullptr;
    }
    // matio writes the values from where they are: the dataset's own bytes or
    // a reordered copy, which lives until the variable has been written.
    void *data = const_cast<char *>(dataset->data.constData());
    if (needsReordering(dataset)) {
        m_valueCopies.push_back(toColumnMajor(dataset));
        data = m_valueCopies.back().data();
    }
    std::vector<size_t> extents;
    // A dataset with fewer than two extents is written as count x 1, e.g. five values give 5 x 1.
    // This is the shape the reader turns back into {5}.
    if (dataset->dims.size() >= 2)
        extents.assign(dataset->dims.cbegin(), dataset->dims.cend());
    else
        extents = {size_t(dataset->count), 1};
    matvar_t *variable = Mat_VarCreate(variableName(dataset).constData(), kind, type, int(extents.size()),
                                       extents.data(), data, MAT_F_DONT_COPY_DATA);
    if (!variable)
        errorString = QObject::tr("Cannot store '%1' as a MAT variable").arg(dataset->name);
    return variable;
}

matvar_t *MatFileWriter::createCharVariable(const Attribute *attribute)
{
    // The text becomes a 1 x length row in the character type that encodeMatCharacters chose for
    // the version. Flag 0 makes matio copy the bytes.
    MatCharacters characters = encodeMatCharacters(attribute->value(), version);
    size_t extents[2] = {1, characters.length};
    matvar_t *variable = Mat_VarCreate(variableName(attribute).constData(), MAT_C_CHAR, characters.type, 2, extents,
                                       characters.bytes.data(), 0);
    if (!variable)
        errorString = QObject::tr("Cannot store '%1' as a MAT variable").arg(attribute->name);
    return variable;
}

matvar_t *MatFileWriter::createStructVariable(const Group *group)
{
    // MAT 4 has no structures, so the group is left out with a message instead of failing the
    // write.
    if (version == MAT_FT_MAT4) {
        messages << QObject::tr("'%1' cannot be saved (structures are not supported in MAT v4)").arg(group->name);
        return nullptr;
    }
    // matio takes the fields over with the structure; until then they are ours.
    std::vector<matvar_t *> fields;
    for (const Object *child : group->objects()) {
        matvar_t *field = createVariable(child);
        if (!errorString.isEmpty()) {
            // The fields created so far are freed here, since no structure has taken them yet.
            std::for_each(fields.begin(), fields.end(), Mat_VarFree);
            return nullptr;
        }
        if (field)
            fields.push_back(field);
    }
    // matio expects the field list to end with a null pointer.
    fields.push_back(nullptr);
    size_t extents[2] = {1, 1};
    matvar_t *variable = Mat_VarCreate(variableName(group).constData(), MAT_C_STRUCT, MAT_T_STRUCT, 2, extents,
                                       fields.data(), 0);
    if (!variable) {
        // When the structure cannot be created, the fields are still the writer's to free.
        std::for_each(fields.begin(), fields.end(), Mat_VarFree);
        errorString = QObject::tr("Cannot store '%1' as a MAT variable").arg(group->name);
    }
    return variable;
}
