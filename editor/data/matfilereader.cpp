/*
 * Turns a MAT file opened with matio into a tree of nodes under a new File root. read first offers
 * the open file to readResultFile, and only when that returns false does it rewind and walk the
 * top-level variables one header at a time. Structures become Groups through readStruct, which
 * recurses into 1 x 1 structures. Character rows become Attributes and real numeric arrays become
 * Datasets, both through readVariable. A skipped variable adds a line to messages instead of
 * failing, so read returns false only when the file cannot be opened or rewound.
 */
#include "matfilereader.h"

#include "attribute.h"
#include "columnmajor.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "hdf5mutex.h"
#include "matcharacters.h"
#include "matvariable.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>

#include <limits>

namespace {

// A variable without a name gives an empty string, and readVariable skips such a variable without
// a message.
QString variableName(const matvar_t *variable)
{
    return variable->name ? QString::fromUtf8(variable->name) : QString();
}

// True when any extent is 0, e.g. a 0 x 3 matrix; a rank of 0 runs no loop and counts as not
// empty.
bool hasZeroExtent(const matvar_t *variable)
{
    for (int d = 0; d < variable->rank; ++d) {
        if (variable->dims[d] == 0)
            return true;
    }
    return false;
}

// True when every extent is 1, so a 1 x 1 structure passes and a 1 x 2 structure array does not.
bool isSingleElement(const matvar_t *variable)
{
    for (int d = 0; d < variable->rank; ++d) {
        if (variable->dims[d] != 1)
            return false;
    }
    return true;
}

// The extents as ints; false when one does not fit.
bool toIntVector(const size_t *dims, int count, QVector<int> &extents)
{
    extents.resize(count);
    for (int d = 0; d < count; ++d) {
        // An extent above INT_MAX is refused rather than truncated, because the dataset shape is
        // built from ints.
        if (dims[d] > size_t(std::numeric_limits<int>::max()))
            return false;
        extents[d] = int(dims[d]);
    }
    return true;
}

// 1 x 1 is a scalar and n x 1 a vector; every other shape keeps its extents.
QVector<int> datasetShape(const QVector<int> &extents)
{
    // matio reports even scalars and vectors with two extents. Only a trailing 1 is dropped, so
    // {1,1} becomes the empty shape, {5,1} becomes {5}, and {1,5} stays {1,5}.
    if (extents.size() == 2 && extents[1] == 1)
        return extents[0] == 1 ? QVector<int>() : QVector<int>{extents[0]};
    return extents;
}

// These are the classes copyValues can convert; uint32 and the 64-bit integers are not among them.
bool isNumericClass(matio_classes kind)
{
    switch (kind) {
    case MAT_C_DOUBLE:
    case MAT_C_SINGLE:
    case MAT_C_INT8:
    case MAT_C_UINT8:
    case MAT_C_INT16:
    case MAT_C_UINT16:
    case MAT_C_INT32:
        return true;
    default:
        return false;
    }
}

// Gives the bytes per element for each numeric class, which readNumeric compares with data_size to
// reject data stored at another width. int8 and uint8 fall through to 1.
size_t classElementSize(matio_classes kind)
{
    switch (kind) {
    case MAT_C_DOUBLE:
        return 8;
    case MAT_C_SINGLE:
    case MAT_C_INT32:
        return 4;
    case MAT_C_INT16:
    case MAT_C_UINT16:
        return 2;
    default:
        return 1;
    }
}

// Every class other than double and single maps to Int32, so copyValues widens the narrower
// integers.
Dataset::DataType datasetType(matio_classes kind)
{
    switch (kind) {
    case MAT_C_DOUBLE:
        return Dataset::Float64;
    case MAT_C_SINGLE:
        return Dataset::Float32;
    default:
        return Dataset::Int32;
    }
}

// Reads matio's column-major buffer as From elements and writes To elements into the dataset in
// row-major order along dataset->dims, relying on the dataset's buffer being sized for that shape.
template <class From, class To>
void copyFromColumnMajor(const matvar_t *variable, Dataset *dataset)
{
    columnMajorToRowMajor(static_cast<const From *>(variable->data), reinterpret_cast<To *>(dataset->data.data()),
                          dataset->dims);
}

// Four- and eight-byte elements travel as raw words, the narrower integers widen.
void copyValues(const matvar_t *variable, Dataset *dataset)
{
    switch (variable->class_type) {
    case MAT_C_DOUBLE:
        // Doubles move as 64-bit words, so every bit pattern, NaNs included, arrives unchanged.
        copyFromColumnMajor<quint64, quint64>(variable, dataset);
        break;
    case MAT_C_SINGLE:
    case MAT_C_INT32:
        copyFromColumnMajor<quint32, quint32>(variable, dataset);
        break;
    case MAT_C_INT8:
        // The narrow integers are widened by value, so uint8 255 becomes Int32 255 and not -1.
        copyFromColumnMajor<qint8, qint32>(variable, dataset);
        break;
    case MAT_C_UINT8:
        copyFromColumnMajor<quint8, qint32>(variable, dataset);
        break;
    case MAT_C_INT16:
        copyFromColumnMajor<qint16, qint32>(variable, dataset);
        break;
    case MAT_C_UINT16:
        copyFromColumnMajor<quint16, qint32>(variable, dataset);
        break;
    default:
        break;
    }
}

} // namespace

MatFileReader::MatFileReader(const QString &path)
    : FileReader(path)
{
}

bool MatFileReader::read()
{
    // matio reads MAT 7.3 files through HDF5, and the version is known only after opening.
    QMutexLocker locker(&hdf5Mutex);
    // QFile::encodeName gives the path in the local file-system encoding that matio's C interface
    // takes.
    mat_t *file = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    if (!file) {
        qDebug() << "Failed to open MAT file" << path;
        errorString = QObject::tr("The file is not a MAT file or cannot be read");
        return false;
    }
    // root exists before readResultFile is called, and the fallback walk adds to the same root.
    root = new File;
    root->setFilePath(path);
    if (!readResultFile(file)) {
        // readResultFile may have moved past variables, so the walk restarts from the first
        // variable. If the rewind fails, the half-built root is discarded.
        if (Mat_Rewind(file) != 0) {
            qDebug() << "Cannot rewind MAT file" << path;
            errorString = QObject::tr("The file cannot be read");
            delete root;
            root = nullptr;
            Mat_Close(file);
            return false;
        }
        // Mat_VarReadNextInfo reads only a header and returns null after the last variable, which
        // ends the loop; MatVariable frees each variable when its iteration ends.
        while (MatVariable variable = MatVariable(Mat_VarReadNextInfo(file))) {
            const QString name = variableName(variable.get());
            switch (variable->class_type) {
            case MAT_C_STRUCT:
                readStruct(root, file, variable.get());
                break;
            case MAT_C_CHAR:
            // Sparse arrays reach readVariable, which rejects them with a message, as it does
            // complex numeric arrays.
            case MAT_C_SPARSE:
            case MAT_C_DOUBLE:
            case MAT_C_SINGLE:
            case MAT_C_INT8:
            case MAT_C_UINT8:
            case MAT_C_INT16:
            case MAT_C_UINT16:
            case MAT_C_INT32:
                readVariable(root, file, variable.get());
                break;
            case MAT_C_CELL:
                messages << QObject::tr("Cannot load '%1' (cell arrays are not supported)").arg(name);
                break;
            case MAT_C_UINT32:
                messages << QObject::tr("Cannot load '%1' (uint32 arrays are not supported)").arg(name);
                break;
            case MAT_C_INT64:
                messages << QObject::tr("Cannot load '%1' (int64 arrays are not supported)").arg(name);
                break;
            case MAT_C_UINT64:
                messages << QObject::tr("Cannot load '%1' (uint64 arrays are not supported)").arg(name);
                break;
            default:
                messages << QObject::tr("Cannot load '%1' (unsupported data type)").arg(name);
                break;
            }
        }
    }
    // A failed close is only logged, because everything has already been read into root.
    if (Mat_Close(file) != 0)
        qDebug() << "Closing MAT file failed" << path;
    return true;
}

// Only single-element structures are read. Fields that are neither structures, text nor numeric
// arrays, such as cells, are dropped without a message.
void MatFileReader::readStruct(Object *parent, mat_t *file, matvar_t *structure)
{
    const QString name = variableName(structure);
    if (!isSingleElement(structure)) {
        messages << QObject::tr("Cannot load '%1' (structure arrays are not supported)").arg(name);
        return;
    }
    // The group is attached before its fields are read, so a structure with no readable fields
    // still appears as an empty group.
    auto *group = new Group(name);
    parent->addChild(group);
    const unsigned fieldCount = Mat_VarGetNumberOfFields(structure);
    for (unsigned i = 0; i < fieldCount; ++i) {
        // Fields belong to the structure and are freed with it.
        matvar_t *field = Mat_VarGetStructFieldByIndex(structure, i, 0);
        // A null field is skipped, and the other fields are still read.
        if (!field)
            continue;
        if (field->class_type == MAT_C_STRUCT)
            readStruct(group, file, field);
        else if (field->class_type == MAT_C_CHAR || isNumericClass(field->class_type))
            readVariable(group, file, field);
    }
}

// Nameless variables are skipped silently and empty ones with a message; the class then picks the
// reader.
void MatFileReader::readVariable(Object *parent, mat_t *file, matvar_t *variable)
{
    const QString name = variableName(variable);
    if (name.isEmpty())
        return;
    if (hasZeroExtent(variable)) {
        messages << QObject::tr("Cannot load %1 (variable is empty)").arg(name);
        return;
    }
    // Complex numeric data and sparse arrays fall through to the last branch.
    if (variable->class_type == MAT_C_CHAR)
        readCharacters(parent, file, variable, name);
    else if (isNumericClass(variable->class_type) && !variable->isComplex)
        readNumeric(parent, file, variable, name);
    else
        messages << QObject::tr("Cannot load %1 (unsupported data type)").arg(name);
}

void MatFileReader::readNumeric(Object *parent, mat_t *file, matvar_t *variable, const QString &name)
{
    QVector<int> extents;
    const Dataset::DataType type = datasetType(variable->class_type);
    // The shape is checked before Mat_VarReadDataAll, so an oversized variable is refused without
    // loading its data.
    if (!toIntVector(variable->dims, variable->rank, extents) || !Dataset::shapeFits(type, datasetShape(extents))) {
        messages << QObject::tr("Cannot load %1 (variable is too large)").arg(name);
        return;
    }
    const QVector<int> shape = datasetShape(extents);
    // The header pass left the data unread, so they are loaded here; they stay owned by variable.
    if (Mat_VarReadDataAll(file, variable) != 0 || !variable->data) {
        messages << QObject::tr("Cannot load %1 (data cannot be read)").arg(name);
        return;
    }
    // count is the product of the dataset shape: 3 x 4 gives 12, and the empty shape of a scalar
    // leaves it at 1.
    size_t count = 1;
    for (int extent : shape)
        count *= size_t(extent);
    const size_t elementSize = classElementSize(variable->class_type);
    // Data stored at another element width, or holding fewer bytes than the shape needs, is
    // refused, so copyValues never reads past variable->data. A 3 x 4 double needs nbytes of at
    // least 96.
    if (size_t(variable->data_size) != elementSize || variable->nbytes / elementSize < count) {
        messages << QObject::tr("Cannot load %1 (unsupported data type)").arg(name);
        return;
    }
    auto *dataset = new Dataset(name, type, shape);
    copyValues(variable, dataset);
    // Statistics are computed before the dataset joins the tree, so it arrives complete.
    dataset->updateStatistics();
    parent->addChild(dataset);
}

void MatFileReader::readCharacters(Object *parent, mat_t *file, matvar_t *variable, const QString &name)
{
    // Character matrices of several rows have no place in the tree.
    if (variable->dims[0] != 1)
        return;
    // A single-row text is loaded in full; decodeMatCharacters then decides which character types
    // it accepts.
    if (Mat_VarReadDataAll(file, variable) != 0 || !variable->data) {
        messages << QObject::tr("Cannot load %1 (data cannot be read)").arg(name);
        return;
    }
    QString value;
    if (!decodeMatCharacters(variable, value)) {
        messages << QObject::tr("Cannot load %1 (unsupported data type)").arg(name);
        return;
    }
    // The text becomes an Attribute of parent, not a Dataset.
    parent->addChild(new Attribute(name, value));
}
