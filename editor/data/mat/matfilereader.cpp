#include "matfilereader.h"

#include "attribute.h"
#include "columnmajor.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "hdf5errorreason.h"
#include "hdf5lock.h"
#include "matcharacters.h"
#include "matdeflatedchunks.h"
#include "matelementtypes.h"
#include "matfileextent.h"
#include "matplainarray.h"
#include "matsavedform.h"
#include "matvariable.h"
#include "matvariablesource.h"
#include "parallelparts.h"
#include "piecepipeline.h"
#include "unfilleddataset.h"
#include "utf8orlatin1.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

QString variableName(const matvar_t *variable)
{
    return variable->name ? fromUtf8OrLatin1(variable->name) : QString();
}

// matio gives a variable a rank of 0, with no extents or an empty array of
// them, when its dimensions element is empty, shorter than one extent or of
// another type than int32, and for a scalar MAT 7.3 dataset.
bool hasExtents(const matvar_t *variable)
{
    return variable->rank >= 1 && variable->dims;
}

bool hasZeroExtent(const matvar_t *variable)
{
    for (int d = 0; d < variable->rank; ++d) {
        if (variable->dims[d] == 0)
            return true;
    }
    return false;
}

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
        if (dims[d] > size_t(std::numeric_limits<int>::max()))
            return false;
        extents[d] = int(dims[d]);
    }
    return true;
}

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

// Arrays from this size on are read in pieces of this size.
const qint64 pieceBytes = qint64(1) << 20;

// Uncompressed data can be read piece by piece from where they lie in a MAT 5
// file, or as slabs through HDF5 in a MAT 7.3 file; compressed data would be
// inflated again for every piece.
bool readsInPieces(mat_t *file, const matvar_t *variable, qint64 bytes)
{
    const mat_ft version = Mat_GetVersion(file);
    return bytes > pieceBytes && (version == MAT_FT_MAT5 || version == MAT_FT_MAT73)
        && variable->compression == MAT_COMPRESSION_NONE;
}

// Deflated MAT 7.3 arrays are inflated chunk by chunk on several threads
// rather than by HDF5 on the thread that holds it.
bool readsDeflatedChunks(mat_t *file, const matvar_t *variable, qint64 bytes)
{
    return bytes > pieceBytes && Mat_GetVersion(file) == MAT_FT_MAT73 && variable->compression == MAT_COMPRESSION_ZLIB;
}

// Reads `length` slices along the last extent from `first` on: one range of
// a MAT 5 file, one hyperslab of a MAT 7.3 array.
bool readSlices(mat_t *file, matvar_t *variable, char *buffer, qint64 first, qint64 length, qint64 sliceCount)
{
    if (Mat_GetVersion(file) != MAT_FT_MAT73)
        return Mat_VarReadDataLinear(file, variable, buffer, int(first * sliceCount), 1, int(length * sliceCount)) == 0;
    // The slices run along the last extent of more than 1; the extents after it are 1.
    const int rank = variable->rank;
    int last = rank - 1;
    while (last > 0 && variable->dims[last] == 1)
        --last;
    std::vector<int> start(size_t(rank), 0);
    std::vector<int> stride(size_t(rank), 1);
    std::vector<int> edge(size_t(rank), 1);
    for (int d = 0; d < last; ++d)
        edge[size_t(d)] = int(variable->dims[d]);
    start[size_t(last)] = int(first);
    edge[size_t(last)] = int(length);
    return Mat_VarReadData(file, variable, buffer, start.data(), stride.data(), edge.data()) == 0;
}

// How an array's slices along its last extent of more than 1 lie: a vector
// is one run of elements, any other shape has slices of `sliceCount` elements.
struct SliceLayout
{
    QVector<qint64> significant;
    bool isVector;
    qint64 lastExtent;
    qint64 sliceCount;
};

SliceLayout sliceLayout(const QVector<int> &extents)
{
    SliceLayout layout;
    layout.significant = significantExtents(extents);
    qint64 count = 1;
    for (qint64 extent : layout.significant)
        count *= extent;
    layout.isVector = layout.significant.size() < 2;
    layout.lastExtent = layout.isVector ? count : layout.significant.last();
    layout.sliceCount = layout.isVector ? 1 : count / layout.lastExtent;
    return layout;
}

// Puts slices `begin` to `end` - 1 of a column-major block that starts with
// slice `first` where they belong among the dataset's row-major values: each
// slice lands in its own column of the last extent.
void placeSlices(matio_classes kind, const SliceLayout &layout, const void *block, qint64 first, qint64 begin,
                 qint64 end, char *values)
{
    if (begin == end)
        return;
    withElementTypes(kind, [&](auto from, auto to) {
        using From = decltype(from);
        using To = decltype(to);
        const From *source = static_cast<const From *>(block) + (begin - first) * layout.sliceCount;
        To *target = reinterpret_cast<To *>(values) + begin;
        if (layout.isVector) {
            std::transform(source, source + (end - begin), target, [](From value) { return To(value); });
            return;
        }
        QVector<qint64> blockExtents = layout.significant;
        blockExtents.last() = end - begin;
        copyColumnMajorBlock(source, target, blockExtents, layout.lastExtent);
    });
}

// Reorders the whole data matio read into the dataset, large arrays on
// several threads, each taking its own slices.
void copyWholeData(const matvar_t *variable, const QVector<int> &shape, char *values)
{
    const SliceLayout layout = sliceLayout(shape);
    if (layout.lastExtent * layout.sliceCount * qint64(classElementSize(variable->class_type)) <= pieceBytes) {
        copyFromColumnMajor(variable->class_type, variable->data, values, shape);
        return;
    }
    runInParts(int(layout.lastExtent), 2, [&](int begin, int end) {
        placeSlices(variable->class_type, layout, variable->data, 0, begin, end, values);
    });
}

// Reads the data in runs of whole slices along the last extent, each one
// range of the file, so that no second buffer of the whole array is needed;
// other threads reorder each run into the dataset while the next is read.
// A MAT 5 `file` is a handle of its own: a piece read leaves it elsewhere
// than at the next variable's header.
bool readInPieces(mat_t *file, matvar_t *variable, const QVector<int> &extents, Dataset *dataset)
{
    const SliceLayout layout = sliceLayout(extents);
    const qint64 sourceSize = qint64(classElementSize(variable->class_type));
    // Four- and eight-byte elements travel unchanged, so a MAT 7.3 vector of
    // them needs no reordering: HDF5 reads it straight into the dataset.
    if (layout.isVector && sourceSize >= 4 && Mat_GetVersion(file) == MAT_FT_MAT73)
        return readSlices(file, variable, dataset->data.data(), 0, layout.lastExtent, 1);
    const qint64 perPiece = std::clamp<qint64>(pieceBytes / (layout.sliceCount * sourceSize), 1, layout.lastExtent);
    const qint64 pieceCount = (layout.lastExtent + perPiece - 1) / perPiece;
    const int parts = piecePlacingThreads();
    const auto read = [&](qint64 piece, char *buffer) {
        const qint64 first = piece * perPiece;
        return readSlices(file, variable, buffer, first, std::min(perPiece, layout.lastExtent - first),
                          layout.sliceCount);
    };
    const auto place = [&](qint64 piece, const char *buffer, int part) {
        const qint64 first = piece * perPiece;
        const qint64 length = std::min(perPiece, layout.lastExtent - first);
        placeSlices(variable->class_type, layout, buffer, first, first + length * part / parts,
                    first + length * (part + 1) / parts, dataset->data.data());
    };
    return readAndPlacePieces(pieceCount, size_t(perPiece * layout.sliceCount * sourceSize), parts, read, place);
}

// The extents and dataset shape of a numeric variable; false when the
// variable is too large for a dataset.
bool numericShape(const matvar_t *variable, QVector<int> &extents, QVector<int> &shape)
{
    const bool extentsFit = toIntVector(variable->dims, variable->rank, extents);
    shape = matDatasetShape(extents);
    return extentsFit && Dataset::shapeFits(matDatasetType(variable->class_type), shape);
}

qint64 elementCount(const QVector<int> &shape)
{
    qint64 count = 1;
    for (int extent : shape)
        count *= extent;
    return count;
}

// Whether the reader builds a node from the variable's data read in one go.
bool readsWholeData(mat_t *file, const matvar_t *variable)
{
    if (!variable->name || variable->name[0] == '\0' || hasZeroExtent(variable))
        return false;
    if (variable->class_type == MAT_C_CHAR)
        return variable->dims[0] == 1;
    if (!isNumericClass(variable->class_type) || variable->isComplex)
        return false;
    QVector<int> extents;
    QVector<int> shape;
    if (!numericShape(variable, extents, shape))
        return false;
    const qint64 bytes = elementCount(shape) * qint64(classElementSize(variable->class_type));
    return !readsInPieces(file, variable, bytes) && !readsDeflatedChunks(file, variable, bytes);
}

void readWholeData(mat_t *file, matvar_t *variable, std::vector<const matvar_t *> &unreadable)
{
    // Mat_VarReadData and Mat_VarReadDataLinear would save a seek, but they
    // leave the file at the unpadded end of the data, where the next
    // Mat_VarReadNextInfo finds no variable.
    if (Mat_VarReadDataAll(file, variable) != 0 || !variable->data)
        unreadable.push_back(variable);
}

// Reads the data of the variable, or of the fields of a structure, that the
// reader builds nodes from; the source calls it for every variable.
void loadWholeData(mat_t *file, matvar_t *variable, std::vector<const matvar_t *> &unreadable)
{
    if (!hasExtents(variable))
        return;
    if (variable->class_type == MAT_C_STRUCT) {
        if (!isSingleElement(variable))
            return;
        const unsigned fieldCount = Mat_VarGetNumberOfFields(variable);
        for (unsigned i = 0; i < fieldCount; ++i) {
            if (matvar_t *field = Mat_VarGetStructFieldByIndex(variable, i, 0))
                loadWholeData(file, field, unreadable);
        }
        return;
    }
    if (readsWholeData(file, variable))
        readWholeData(file, variable, unreadable);
}

// The values the tree takes whole of a compressed MAT 5 variable come from
// the pass that checks its stream, so that it is inflated once. The stream of
// a numeric variable too large for the tree is not inflated at all: its
// header decides.
MatVariableSource::StreamUse compressedStreamUse(mat_t *file, const matvar_t *variable)
{
    if (!hasExtents(variable) || !isNumericClass(variable->class_type))
        return MatVariableSource::StreamUse::Check;
    if (readsWholeData(file, variable))
        return MatVariableSource::StreamUse::MakeValues;
    QVector<int> extents;
    QVector<int> shape;
    return variable->isComplex || numericShape(variable, extents, shape) ? MatVariableSource::StreamUse::Check
                                                                        : MatVariableSource::StreamUse::Ignore;
}

// Places the nodes exactly as adding them in this order would. Sorted first,
// each lands at the end of its run rather than in the middle of the list,
// which would move a part of the list for every node of a file not stored in
// name order. Each entry turns null once the parent owns its node.
void addInChildOrder(Object *parent, std::vector<Object *> &nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const Object *a, const Object *b) {
        return Object::compareNames(a->name, b->name) < 0;
    });
    for (Object *&node : nodes) {
        parent->addChild(node);
        node = nullptr;
    }
}

} // namespace

MatFileReader::MatFileReader(const QString &path)
    : FileReader(path)
{
}

bool MatFileReader::read()
{
    std::vector<Object *> nodes;
    try {
        return readFile(nodes);
    } catch (const std::bad_alloc &) {
        for (Object *node : nodes)
            delete node;
        return failForLackOfMemory();
    }
}

// `nodes` holds the top-level nodes not yet in the tree, for the caller to
// free when an allocation fails.
bool MatFileReader::readFile(std::vector<Object *> &nodes)
{
    // Checked before matio sees the file: it sizes buffers from the headers.
    const MatFileExtent extent = matFileExtent(path);
    if (extent.readableCount == 0) {
        root = new File;
        root->setFilePath(path);
        addUnreadableMessage(extent);
        return true;
    }
    // matio reads MAT 7.3 files through HDF5, and the version is known only after opening.
    // The lock also clears what matio leaves on the library's error stack, closing a
    // file that HDF5 did not open among it, before the pool thread that read it ends.
    const Hdf5Lock lock;
    const MatFile file(Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY));
    if (!file) {
        qDebug() << "Failed to open MAT file" << path;
        errorString = QObject::tr("The file is not a MAT file or cannot be read");
        return false;
    }
    root = new File;
    root->setFilePath(path);
    if (const QString change = savedVersionChange(Mat_GetVersion(file.get())); !change.isEmpty())
        itemsLostOnSave << change;
    // matio opens a MAT 7.3 file that HDF5 refuses, cut short for one, as one without variables.
    if (Mat_GetVersion(file.get()) == MAT_FT_MAT73) {
        const QString failure = hdf5OpenFailure(QFile::encodeName(path));
        if (!failure.isEmpty()) {
            reportLostItem(QObject::tr("The file could not be read whole: %1").arg(failure));
            return true;
        }
    }
    // A look-up by name reads every header up to the one it finds.
    if (extent.readableCount >= 0 || !readResultFile(file.get(), extent)) {
        if (Mat_Rewind(file.get()) != 0) {
            qDebug() << "Cannot rewind MAT file" << path;
            errorString = QObject::tr("The file cannot be read");
            delete root;
            root = nullptr;
            return false;
        }
        // MAT 7.3 files are read through HDF5, which stays on the thread holding its lock.
        MatVariableSource source(file.get(), extent, loadWholeData, Mat_GetVersion(file.get()) == MAT_FT_MAT5,
                                 compressedStreamUse);
        MatVariableRead read;
        while (source.next(read)) {
            if (Dataset *dataset = read.plain.dataset.release()) {
                nodes.push_back(dataset);
                noteSavedChange(dataset->name, {read.plain.kind, read.plain.storedType, read.plain.isLogical});
                continue;
            }
            if (read.skipped) {
                addSkippedMessage(*read.skipped);
                continue;
            }
            if (read.headerUnreadable) {
                reportLostItem(QObject::tr("Cannot load the variable at byte %1 (its header cannot be read)")
                                   .arg(extent.starts[int(read.index)]));
                continue;
            }
            const MatVariable variable = std::move(read.variable);
            if (read.cut) {
                addCutMessage(variable.get(), read.damaged ? extent.compressedData(read.index) : nullptr);
                continue;
            }
            unreadableData = std::move(read.unreadable);
            if (variableName(variable.get()).isEmpty()) {
                addNamelessMessage(extent, read.index);
                continue;
            }
            topLevelStoredType = extent.storedTypeOf(read.index);
            if (Object *node = readMember(file.get(), variable.get()))
                nodes.push_back(node);
        }
        addInChildOrder(root, nodes);
        if (extent.unreadable.index >= 0)
            addUnreadableMessage(extent);
    }
    return true;
}

void MatFileReader::addCutMessage(const matvar_t *variable, const MatFileExtent::CompressedData *damaged)
{
    const QString name = variableName(variable);
    if (!damaged)
        reportLostItem(QObject::tr("Cannot load %1 (data cannot be read)").arg(name));
    else if (name.isEmpty())
        reportLostItem(QObject::tr("Cannot load the variable at byte %1 (its compressed data are damaged)")
                           .arg(damaged->variable.offset));
    else
        reportLostItem(QObject::tr("Cannot load %1 (its compressed data are damaged)").arg(name));
}

void MatFileReader::addNamelessMessage(const MatFileExtent &extent, qint64 index)
{
    if (const MatFileExtent::Variable *variable = extent.withUnreadableName(index))
        reportLostItem(
            QObject::tr("Cannot load the variable at byte %1 (its name cannot be read)").arg(variable->offset));
    else
        reportLostItem(QObject::tr("Cannot load a variable without a name"));
}

void MatFileReader::addSkippedMessage(const MatFileExtent::SkippedElement &element)
{
    const QString &name = element.variable.name;
    const QString where = name.isEmpty() ? QObject::tr("the variable at byte %1").arg(element.variable.offset) : name;
    switch (element.fault) {
    case MatFileExtent::Fault::DamagedStream:
        reportLostItem(QObject::tr("Cannot load %1 (its compressed data are damaged)").arg(where));
        break;
    case MatFileExtent::Fault::NoArray:
        reportLostItem(QObject::tr("Cannot load the element at byte %1 (it holds no variable)")
                           .arg(element.variable.offset));
        break;
    case MatFileExtent::Fault::ValuesBeyondExtents:
        reportLostItem(QObject::tr("Cannot load %1 (it holds more values than its dimensions take)").arg(where));
        break;
    }
}

void MatFileReader::addUnreadableMessage(const MatFileExtent &extent)
{
    const MatFileExtent::Variable &variable = extent.unreadable;
    if (extent.stop == MatFileExtent::Stop::UntrustedLength) {
        if (variable.name.isEmpty())
            reportLostItem(QObject::tr("The read stopped at byte %1: the length stored there cannot be trusted, so "
                                       "the variables from there on could not be read")
                               .arg(variable.offset));
        else
            reportLostItem(QObject::tr("The read stopped at %1: its stored length cannot be trusted, so it and the "
                                       "variables after it could not be read")
                               .arg(variable.name));
        return;
    }
    if (variable.name.isEmpty())
        reportLostItem(QObject::tr("Cannot load the variable at byte %1 or those after it (its header asks for more "
                                "than the file holds)")
                        .arg(variable.offset));
    else
        reportLostItem(QObject::tr("Cannot load %1 or the variables after it (its header asks for more than the file "
                                "holds)")
                        .arg(variable.name));
}

Object *MatFileReader::readStruct(mat_t *file, matvar_t *structure)
{
    const QString name = variableName(structure);
    if (!isSingleElement(structure)) {
        reportLostItem(QObject::tr("Cannot load '%1' (structure arrays are not supported)").arg(name));
        return nullptr;
    }
    std::unique_ptr<Group> group(new Group(name));
    topLevelStoredType = MAT_T_UNKNOWN;
    const QByteArray parentPath = structurePath;
    structurePath += '/' + QByteArray(structure->name);
    const unsigned fieldCount = Mat_VarGetNumberOfFields(structure);
    for (unsigned i = 0; i < fieldCount; ++i) {
        // Fields belong to the structure and are freed with it.
        matvar_t *field = Mat_VarGetStructFieldByIndex(structure, i, 0);
        if (!field)
            continue;
        if (variableName(field).isEmpty()) {
            reportLostItem(QObject::tr("Cannot load a field without a name of '%1'").arg(name));
            continue;
        }
        if (Object *node = readMember(file, field))
            group->addChild(node);
    }
    structurePath = parentPath;
    return group.release();
}

Object *MatFileReader::readMember(mat_t *file, matvar_t *variable)
{
    const QString name = variableName(variable);
    if (!hasExtents(variable)) {
        reportLostItem(QObject::tr("Cannot load '%1' (its dimensions cannot be read)").arg(name));
        return nullptr;
    }
    const matio_classes kind = variable->class_type;
    if (kind == MAT_C_STRUCT)
        return readStruct(file, variable);
    if (kind == MAT_C_CHAR || kind == MAT_C_SPARSE || isNumericClass(kind))
        return readVariable(file, variable);
    switch (kind) {
    case MAT_C_CELL:
        reportLostItem(QObject::tr("Cannot load '%1' (cell arrays are not supported)").arg(name));
        break;
    case MAT_C_UINT32:
        reportLostItem(QObject::tr("Cannot load '%1' (uint32 arrays are not supported)").arg(name));
        break;
    case MAT_C_INT64:
        reportLostItem(QObject::tr("Cannot load '%1' (int64 arrays are not supported)").arg(name));
        break;
    case MAT_C_UINT64:
        reportLostItem(QObject::tr("Cannot load '%1' (uint64 arrays are not supported)").arg(name));
        break;
    default:
        reportLostItem(QObject::tr("Cannot load '%1' (unsupported data type)").arg(name));
        break;
    }
    return nullptr;
}

Object *MatFileReader::readVariable(mat_t *file, matvar_t *variable)
{
    const QString name = variableName(variable);
    // An empty text is one row of no characters, whatever the extents of its array.
    if (variable->class_type == MAT_C_CHAR && hasZeroExtent(variable) && variable->dims[0] <= 1)
        return new Attribute(name, QString());
    if (hasZeroExtent(variable) && !isNumericClass(variable->class_type)) {
        reportLostItem(QObject::tr("Cannot load %1 (variable is empty)").arg(name));
        return nullptr;
    }
    if (variable->class_type == MAT_C_CHAR)
        return readCharacters(variable, name);
    if (isNumericClass(variable->class_type) && !variable->isComplex) {
        Object *node = readNumeric(file, variable, name);
        if (node)
            noteSavedChange(name, {variable->class_type, topLevelStoredType, variable->isLogical != 0});
        return node;
    }
    reportLostItem(QObject::tr("Cannot load %1 (unsupported data type)").arg(name));
    return nullptr;
}

Object *MatFileReader::readNumeric(mat_t *file, matvar_t *variable, const QString &name)
{
    QVector<int> extents;
    QVector<int> shape;
    if (!numericShape(variable, extents, shape)) {
        reportLostItem(QObject::tr("Cannot load %1 (variable is too large)").arg(name));
        return nullptr;
    }
    const Dataset::DataType type = matDatasetType(variable->class_type);
    const qint64 count = elementCount(shape);
    // matio gives an empty array no data to read.
    if (count == 0)
        return new Dataset(name, type, shape);
    if (readsInPieces(file, variable, count * qint64(classElementSize(variable->class_type)))) {
        // HDF5 keeps no position in the file; a MAT 5 file needs a handle of its own.
        const MatFile source(Mat_GetVersion(file) == MAT_FT_MAT73
                                 ? nullptr
                                 : Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY));
        mat_t *pieces = Mat_GetVersion(file) == MAT_FT_MAT73 ? file : source.get();
        std::unique_ptr<Dataset> dataset(newUnfilledDataset(name, type, shape));
        if (!pieces || !readInPieces(pieces, variable, extents, dataset.get())) {
            reportLostItem(QObject::tr("Cannot load %1 (data cannot be read)").arg(name));
            return nullptr;
        }
        dataset->updateStatistics();
        return dataset.release();
    }
    if (readsDeflatedChunks(file, variable, count * qint64(classElementSize(variable->class_type)))) {
        std::unique_ptr<Dataset> dataset(newUnfilledDataset(name, type, shape));
        const QByteArray objectPath = structurePath + '/' + QByteArray(variable->name);
        if (readDeflatedChunks(QFile::encodeName(path), objectPath, variable->class_type, extents,
                               dataset->data.data())) {
            dataset->updateStatistics();
            return dataset.release();
        }
        // HDF5 reads what the chunk reader leaves to it, and refuses damaged chunks as before.
        dataset.reset();
        readWholeData(file, variable, unreadableData);
    }
    if (!hasWholeData(variable)) {
        reportLostItem(QObject::tr("Cannot load %1 (data cannot be read)").arg(name));
        return nullptr;
    }
    const size_t elementSize = classElementSize(variable->class_type);
    if (size_t(variable->data_size) != elementSize || variable->nbytes / elementSize < size_t(count)) {
        reportLostItem(QObject::tr("Cannot load %1 (unsupported data type)").arg(name));
        return nullptr;
    }
    Dataset *dataset = newUnfilledDataset(name, type, shape);
    copyWholeData(variable, shape, dataset->data.data());
    dataset->updateStatistics();
    return dataset;
}

void MatFileReader::noteSavedChange(const QString &name, const MatArrayForm &held)
{
    if (const QString change = savedArrayChange(name, held, matDatasetType(held.matClass)); !change.isEmpty())
        itemsLostOnSave << change;
}

bool MatFileReader::hasWholeData(const matvar_t *variable) const
{
    return variable->data
        && std::find(unreadableData.begin(), unreadableData.end(), variable) == unreadableData.end();
}

Object *MatFileReader::readCharacters(matvar_t *variable, const QString &name)
{
    // Character matrices of several rows have no place in the tree.
    if (variable->dims[0] != 1) {
        reportLostItem(QObject::tr("Cannot load '%1' (character arrays of more than one row are not supported)")
                        .arg(name));
        return nullptr;
    }
    if (!hasWholeData(variable)) {
        reportLostItem(QObject::tr("Cannot load %1 (data cannot be read)").arg(name));
        return nullptr;
    }
    QString value;
    if (!decodeMatCharacters(variable, value)) {
        reportLostItem(QObject::tr("Cannot load %1 (unsupported data type)").arg(name));
        return nullptr;
    }
    return new Attribute(name, value);
}
