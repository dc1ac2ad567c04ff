#include "vrxfilereader.h"

#include "attribute.h"
#include "dataset.h"
#include "file.h"
#include "hdf5errorreason.h"
#include "hdf5lock.h"
#include "utf8orlatin1.h"
#include "unfilleddataset.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QVector>

#include <hdf5_hl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// HDF5's rank limit; a dataset has at most this many scale links.
constexpr int maxRank = H5S_MAX_RANK;

// From this many values on, a dataset's statistics are scanned on other
// threads while the walk reads on: the scan of a large file's last values is
// then the only one the read waits for.
constexpr int backgroundScanThreshold = 1 << 20;

using ObjectAddress = QPair<quint64, quint64>;

// A group reached again through another link is read again, as a group of its
// own; these bound what such repeats may add, so that a small file whose
// groups link to each other many times cannot make the tree grow without end.
constexpr int repeatedGroupLimit = 1 << 16;
constexpr qint64 repeatedValueBytesLimit = qint64(1) << 30;

struct ReadState
{
    VrxFileReader *reader = nullptr;
    File *root = nullptr;
    // Dataset path -> per dimension, the file path of its attached scale.
    QHash<QString, QVector<QString>> scalePaths;
    // Every group and dataset read so far, with the path it was first read at.
    QHash<ObjectAddress, QString> objectsRead;
    // What reading groups again has added so far, and how deep the walk is in
    // groups read again.
    int repeatedGroups = 0;
    qint64 repeatedValueBytes = 0;
    int repeatDepth = 0;
    bool repeatsLeftOut = false;
    // An allocation failed: the walk stops and the read fails.
    bool outOfMemory = false;
    // The library's reason when the root group could not be opened.
    QString rootFailure;
    // Scans of large datasets still running; their results are stored after
    // the file is closed.
    std::vector<std::pair<Dataset *, std::future<Dataset::Statistics>>> pendingStatistics;
};

struct AttributeTarget
{
    Object *node;
    ReadState *state;
    bool hasDimensionList = false;
};

enum class TextStatus { Read, NotText, FirstOfSeveral };

// A file path decoded name by name, as the tree decodes its link names.
QString decodeFilePath(const QByteArray &path)
{
    QStringList names;
    for (const QByteArray &name : path.split('/'))
        names << fromUtf8OrLatin1(name.constData(), name.size());
    return names.join(QLatin1Char('/'));
}

QString childPath(const Object *parent, const QString &name)
{
    return parent->parent() ? parent->path() + QLatin1Char('/') + name : QLatin1Char('/') + name;
}

void closeObject(hid_t id)
{
    if (H5Oclose(id) < 0)
        qDebug("Cannot close an HDF5 object");
}

// The text of a string attribute, first element only; `status` says when the
// value was no text or held several.
QString readStringAttribute(hid_t location, const char *name, TextStatus *status)
{
    *status = TextStatus::NotText;
    const hid_t attribute = H5Aopen(location, name, H5P_DEFAULT);
    if (attribute < 0)
        return QString();
    QString text;
    const hid_t type = H5Aget_type(attribute);
    const hid_t space = H5Aget_space(attribute);
    const hssize_t points = space >= 0 ? H5Sget_select_npoints(space) : -1;
    if (type >= 0 && points >= 1 && H5Tget_class(type) == H5T_STRING) {
        const htri_t variable = H5Tis_variable_str(type);
        if (variable > 0 && points <= INT_MAX / hssize_t(sizeof(char *))) {
            // The library converts no text between character sets, so the
            // memory type takes the attribute's own.
            const hid_t memoryType = H5Tcopy(H5T_C_S1);
            const H5T_cset_t characterSet = H5Tget_cset(type);
            if (memoryType >= 0 && characterSet >= 0 && H5Tset_size(memoryType, H5T_VARIABLE) >= 0
                && H5Tset_cset(memoryType, characterSet) >= 0) {
                QVector<char *> values(int(points), nullptr);
                if (H5Aread(attribute, memoryType, values.data()) >= 0) {
                    text = values[0] ? fromUtf8OrLatin1(values[0]) : QString();
                    *status = points > 1 ? TextStatus::FirstOfSeveral : TextStatus::Read;
                    if (H5Dvlen_reclaim(memoryType, space, H5P_DEFAULT, values.data()) < 0)
                        qDebug("Cannot free the strings of attribute %s", name);
                }
            }
            if (memoryType >= 0)
                H5Tclose(memoryType);
        } else if (variable == 0) {
            // The whole attribute is read with its own type, so the buffer
            // holds every element; only the first one is used.
            const size_t size = H5Tget_size(type);
            if (size > 0 && size <= size_t(INT_MAX) / size_t(points)) {
                QByteArray buffer(int(size * size_t(points)), '\0');
                if (H5Aread(attribute, type, buffer.data()) >= 0) {
                    const int length = int(qstrnlen(buffer.constData(), uint(size)));
                    text = fromUtf8OrLatin1(buffer.constData(), length);
                    *status = points > 1 ? TextStatus::FirstOfSeveral : TextStatus::Read;
                }
            }
        }
    }
    if (space >= 0)
        H5Sclose(space);
    if (type >= 0)
        H5Tclose(type);
    H5Aclose(attribute);
    return text;
}

// The dimension-scale test: a NUL-terminated "CLASS" text "DIMENSION_SCALE".
bool isScaleClass(hid_t location)
{
    const hid_t attribute = H5Aopen(location, "CLASS", H5P_DEFAULT);
    if (attribute < 0)
        return false;
    bool nulTerminated = false;
    const hid_t type = H5Aget_type(attribute);
    if (type >= 0) {
        nulTerminated = H5Tget_class(type) == H5T_STRING && H5Tget_strpad(type) == H5T_STR_NULLTERM;
        H5Tclose(type);
    }
    H5Aclose(attribute);
    TextStatus status;
    return nulTerminated && readStringAttribute(location, "CLASS", &status) == QLatin1String("DIMENSION_SCALE");
}

// Every problem of this reader is an object left out or changed.
void addMessage(ReadState *state, const QString &text)
{
    state->reader->reportLostItem(text);
}

void noteTextStatus(ReadState *state, TextStatus status, const char *attributeName, const Object *node)
{
    if (status == TextStatus::NotText)
        addMessage(state, QObject::tr("The attribute %1 of %2 holds no text; it was read as empty")
                              .arg(fromUtf8OrLatin1(attributeName), node->path()));
    else if (status == TextStatus::FirstOfSeveral)
        addMessage(state, QObject::tr("The attribute %1 of %2 holds several texts; only the first was read")
                              .arg(fromUtf8OrLatin1(attributeName), node->path()));
}

// An object reached through a further link becomes an object of its own:
// a save writes it as a copy. Inside a group read again, the group's own
// entry covers its members.
void noteObjectRead(ReadState *state, const ObjectAddress &address, const QString &path)
{
    const auto first = state->objectsRead.constFind(address);
    if (first == state->objectsRead.constEnd())
        state->objectsRead.insert(address, path);
    else if (state->repeatDepth == 0)
        state->reader->itemsLostOnSave << QObject::tr("%1 is a further link to %2; a save stores it as a copy")
                                              .arg(path, first.value());
}

bool isOneOf(const char *name, std::initializer_list<const char *> names)
{
    for (const char *candidate : names) {
        if (std::strcmp(name, candidate) == 0)
            return true;
    }
    return false;
}

void readAttribute(hid_t location, const char *name, AttributeTarget *target)
{
    Object *node = target->node;
    auto *dataset = qobject_cast<Dataset *>(node);
    TextStatus status = TextStatus::Read;

    // Names the tree keeps for datasets only: on a group the read passes over
    // them, and our writer never puts them there, so a save drops them.
    if (!dataset && isOneOf(name, {"UNIT", "DISPLAY_UNIT", "RELATIVE_QUANTITY", "CLASS", "DIMENSION_LIST",
                                   "REFERENCE_LIST"})) {
        addMessage(target->state, QObject::tr("The attribute %1 of the group %2 was left out: only datasets keep it")
                                      .arg(fromUtf8OrLatin1(name), node->path()));
        return;
    }
    if (std::strcmp(name, "COMMENT") == 0) {
        node->comment = readStringAttribute(location, name, &status);
    } else if (dataset && std::strcmp(name, "NAME") == 0) {
        dataset->displayName = readStringAttribute(location, name, &status);
    } else if (dataset && std::strcmp(name, "UNIT") == 0) {
        dataset->unit = readStringAttribute(location, name, &status);
    } else if (dataset && std::strcmp(name, "DISPLAY_UNIT") == 0) {
        dataset->displayUnit = readStringAttribute(location, name, &status);
    } else if (dataset && std::strcmp(name, "RELATIVE_QUANTITY") == 0) {
        dataset->relativeQuantity = readStringAttribute(location, name, &status) == QLatin1String("TRUE");
    } else if (dataset && std::strcmp(name, "CLASS") == 0) {
        dataset->isScale = isScaleClass(location);
        return;
    } else if (dataset && std::strcmp(name, "DIMENSION_LIST") == 0) {
        target->hasDimensionList = true;
        return;
    } else if (dataset && std::strcmp(name, "REFERENCE_LIST") == 0) {
        return;
    } else {
        const QString value = readStringAttribute(location, name, &status);
        node->addChild(new Attribute(fromUtf8OrLatin1(name), value));
    }
    noteTextStatus(target->state, status, name, node);
}

// Exceptions must not pass through the library's frames: a failed allocation
// stops the iteration instead.
herr_t attributeVisitor(hid_t location, const char *name, const H5A_info_t *, void *data)
{
    auto *target = static_cast<AttributeTarget *>(data);
    try {
        readAttribute(location, name, target);
    } catch (const std::bad_alloc &) {
        target->state->outOfMemory = true;
        return -1;
    }
    return 0;
}

void readAttributes(hid_t id, Object *node, ReadState *state, bool *hasDimensionList = nullptr)
{
    AttributeTarget target{node, state, false};
    hsize_t index = 0;
    if (H5Aiterate2(id, H5_INDEX_CRT_ORDER, H5_ITER_NATIVE, &index, attributeVisitor, &target) < 0
        && !state->outOfMemory)
        addMessage(state, QObject::tr("Not every attribute of %1 could be read").arg(node->path()));
    if (hasDimensionList)
        *hasDimensionList = target.hasDimensionList;
}

// The dimension-scales library reads "DIMENSION_LIST" into a buffer of one
// entry per dimension: it is only asked when the attribute has that form.
bool dimensionListFits(hid_t dataset, int rank)
{
    const hid_t attribute = H5Aopen(dataset, "DIMENSION_LIST", H5P_DEFAULT);
    if (attribute < 0)
        return false;
    bool fits = false;
    const hid_t space = H5Aget_space(attribute);
    const hid_t type = H5Aget_type(attribute);
    if (space >= 0 && type >= 0 && H5Sget_simple_extent_type(space) == H5S_SIMPLE
        && H5Sget_simple_extent_ndims(space) == 1 && H5Sget_simple_extent_npoints(space) == rank
        && H5Tget_class(type) == H5T_VLEN) {
        const hid_t base = H5Tget_super(type);
        if (base >= 0) {
            fits = H5Tequal(base, H5T_STD_REF_OBJ) > 0;
            H5Tclose(base);
        }
    }
    if (type >= 0)
        H5Tclose(type);
    if (space >= 0)
        H5Sclose(space);
    H5Aclose(attribute);
    return fits;
}

struct ScaleTarget
{
    QVector<QString> *paths;
    ReadState *state;
    // The dataset whose scales these are, as the tree names it.
    QString where;
};

herr_t scaleVisitor(hid_t, unsigned dimension, hid_t scale, void *data)
{
    auto *target = static_cast<ScaleTarget *>(data);
    const ssize_t length = H5Iget_name(scale, nullptr, 0);
    if (length <= 0 || length >= INT_MAX)
        return 0;
    try {
        QByteArray name(int(length) + 1, '\0');
        if (H5Iget_name(scale, name.data(), size_t(length) + 1) < 0)
            return 0;
        name.truncate(int(length));
        QString &path = (*target->paths)[int(dimension)];
        // The tree holds one scale per dimension: the last one reported.
        if (!path.isEmpty())
            target->state->reader->itemsLostOnSave
                << QObject::tr("The dimension %1 of %2 has several scales; a save keeps only the last, %3")
                       .arg(dimension + 1)
                       .arg(target->where, decodeFilePath(name));
        path = decodeFilePath(name);
    } catch (const std::bad_alloc &) {
        target->state->outOfMemory = true;
        return -1;
    }
    return 0;
}

herr_t linkVisitor(hid_t location, const char *linkName, const H5L_info_t *, void *data);

} // namespace

// One group being walked: its node (null before the root exists), the state
// that the whole read shares, and the group's place in the file, with the
// context of the group that holds it.
struct VrxWalkContext
{
    Object *node;
    ReadState *state;
    ObjectAddress address;
    const VrxWalkContext *outer;
};

namespace {

// The group of the walk, or one that holds it, at `address`: a link there
// would make the walk go round for ever.
const VrxWalkContext *enclosingGroupAt(const VrxWalkContext *context, const ObjectAddress &address)
{
    for (; context && context->node; context = context->outer) {
        if (context->address == address)
            return context;
    }
    return nullptr;
}

// Whether the group became a node of the tree.
bool readGroup(hid_t group, const QString &name, const H5O_info_t &info, VrxWalkContext *context)
{
    ReadState *state = context->state;
    const ObjectAddress address(info.fileno, info.addr);
    Object *node;
    const bool repeated = state->objectsRead.contains(address);
    if (!context->node) {
        state->root = new File;
        node = state->root;
    } else {
        if (const VrxWalkContext *enclosing = enclosingGroupAt(context, address)) {
            addMessage(state, QObject::tr("The group %1 was left out: it leads to the group already read as %2")
                                  .arg(childPath(context->node, name), enclosing->node->path()));
            return false;
        }
        if (repeated
            && (state->repeatedGroups >= repeatedGroupLimit || state->repeatedValueBytes >= repeatedValueBytesLimit)) {
            // One message: such a file meets the limit at every further link.
            if (!state->repeatsLeftOut)
                addMessage(state, QObject::tr("The group %1 and further groups reached again through other links "
                                              "were left out: the file links to its groups too many times")
                                      .arg(childPath(context->node, name)));
            state->repeatsLeftOut = true;
            return false;
        }
        std::unique_ptr<Group> group(new Group(name));
        context->node->addChild(group.get());
        node = group.release();
    }
    noteObjectRead(state, address, node->path());
    if (repeated)
        ++state->repeatedGroups;
    const int outerRepeatDepth = state->repeatDepth;
    if (repeated)
        ++state->repeatDepth;

    VrxWalkContext inner{node, state, address, context};
    hsize_t index = 0;
    if (H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &index, linkVisitor, &inner) < 0 && !state->outOfMemory)
        addMessage(state, QObject::tr("Not every member of the group %1 could be read").arg(node->path()));
    if (!state->outOfMemory)
        readAttributes(group, node, state);
    state->repeatDepth = outerRepeatDepth;
    return true;
}

void readLink(hid_t location, const char *linkName, bool intoAnotherFile, VrxWalkContext *context)
{
    ReadState *state = context->state;
    const QString name = fromUtf8OrLatin1(linkName);
    const QString where = context->node ? childPath(context->node, name) : QStringLiteral("/");

    auto leaveOut = [&] {
        if (!context->node)
            state->rootFailure = hdf5ErrorReason();
        addMessage(state, QObject::tr("The link %1 was left out: its target could not be opened").arg(where));
    };
    H5O_info_t info;
    if (H5Oget_info_by_name2(location, linkName, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0)
        return leaveOut();
    const hid_t object = H5Oopen(location, linkName, H5P_DEFAULT);
    if (object < 0)
        return leaveOut();
    try {
        bool read = false;
        if (info.type == H5O_TYPE_GROUP) {
            read = readGroup(object, name, info, context);
        } else if (info.type == H5O_TYPE_DATASET && context->node) {
            if (const Dataset *dataset = state->reader->readDataset(object, name, context)) {
                noteObjectRead(state, ObjectAddress(info.fileno, info.addr), dataset->path());
                read = true;
            }
        } else {
            addMessage(state, QObject::tr("The object %1 was left out: it is neither a group nor a dataset").arg(where));
        }
        if (read && intoAnotherFile && state->repeatDepth == 0)
            state->reader->itemsLostOnSave
                << QObject::tr("%1 links into another file; a save stores a copy of what it leads to").arg(where);
    } catch (const std::bad_alloc &) {
        closeObject(object);
        throw;
    }
    closeObject(object);
}

herr_t linkVisitor(hid_t location, const char *linkName, const H5L_info_t *link, void *data)
{
    auto *context = static_cast<VrxWalkContext *>(data);
    try {
        readLink(location, linkName, link && link->type == H5L_TYPE_EXTERNAL, context);
    } catch (const std::bad_alloc &) {
        context->state->outOfMemory = true;
    }
    return context->state->outOfMemory ? -1 : 0;
}

enum class Shape { Read, Unreadable, Empty, TooLarge };

// Whether an Int32 dataset read from unsigned integers holds any that its type cannot.
bool holdsValuesAboveInt32(const Dataset &dataset)
{
    const auto *values = reinterpret_cast<const quint32 *>(dataset.data.constData());
    return std::any_of(values, values + dataset.count, [](quint32 value) { return value > quint32(INT_MAX); });
}

// The same unsigned integers in a Float64 dataset, which holds each exactly.
Dataset *unsignedAsFloat64(const Dataset &dataset)
{
    Dataset *widened = newUnfilledDataset(dataset.name, Dataset::Float64, dataset.dims);
    const auto *values = reinterpret_cast<const quint32 *>(dataset.data.constData());
    std::copy(values, values + dataset.count, reinterpret_cast<double *>(widened->data.data()));
    return widened;
}

Shape readShape(hid_t id, QVector<int> *dims)
{
    const hid_t space = H5Dget_space(id);
    if (space < 0)
        return Shape::Unreadable;
    Shape shape = Shape::Read;
    const H5S_class_t kind = H5Sget_simple_extent_type(space);
    const int rank = H5Sget_simple_extent_ndims(space);
    hsize_t extents[maxRank];
    if (kind == H5S_NULL) {
        shape = Shape::Empty;
    } else if (kind == H5S_NO_CLASS || rank < 0 || rank > maxRank || H5Sget_simple_extent_dims(space, extents, nullptr) < 0) {
        shape = Shape::Unreadable;
    } else {
        dims->resize(rank);
        for (int d = 0; d < rank; ++d) {
            if (extents[d] > hsize_t(INT_MAX))
                shape = Shape::TooLarge;
            else
                (*dims)[d] = int(extents[d]);
        }
    }
    H5Sclose(space);
    return shape;
}

} // namespace

VrxFileReader::VrxFileReader(const QString &path)
    : FileReader(path)
{
}

Dataset *VrxFileReader::readDataset(hid_t id, const QString &name, VrxWalkContext *context)
{
    ReadState *state = context->state;
    const QString where = childPath(context->node, name);
    auto leaveOut = [&](const QString &reason) {
        addMessage(state, QObject::tr("The dataset %1 was left out: %2").arg(where, reason));
        return nullptr;
    };

    const hid_t fileType = H5Dget_type(id);
    if (fileType < 0)
        return leaveOut(QObject::tr("its element type could not be read"));
    const H5T_class_t typeClass = H5Tget_class(fileType);
    const size_t typeSize = H5Tget_size(fileType);
    const bool isUnsigned = typeClass == H5T_INTEGER && H5Tget_sign(fileType) == H5T_SGN_NONE;
    H5Tclose(fileType);

    Dataset::DataType type;
    hid_t memoryType;
    if (typeClass == H5T_INTEGER && typeSize == 4) {
        type = Dataset::Int32;
        // Read as they are: the library would clamp or wrap those above the signed range.
        memoryType = isUnsigned ? H5T_NATIVE_UINT : H5T_NATIVE_INT;
    } else if (typeClass == H5T_FLOAT && typeSize == 4) {
        type = Dataset::Float32;
        memoryType = H5T_NATIVE_FLOAT;
    } else if (typeClass == H5T_FLOAT && typeSize == 8) {
        type = Dataset::Float64;
        memoryType = H5T_NATIVE_DOUBLE;
    } else {
        if (typeClass == H5T_INTEGER)
            qDebug("Skipping dataset %s: unsupported type size %d for H5T_INTEGER", name.toLatin1().constData(),
                   int(typeSize));
        else if (typeClass == H5T_FLOAT)
            qDebug("Skipping dataset %s: unsupported type size %d for H5T_FLOAT", name.toLatin1().constData(),
                   int(typeSize));
        else
            qDebug("Skipping dataset %s: unsupported type", name.toLatin1().constData());
        return leaveOut(QObject::tr("its element type is not supported"));
    }

    QVector<int> dims;
    switch (readShape(id, &dims)) {
    case Shape::Unreadable:
        return leaveOut(QObject::tr("its shape could not be read"));
    case Shape::Empty:
        return leaveOut(QObject::tr("it has no shape"));
    case Shape::TooLarge:
        return leaveOut(QObject::tr("it is too large"));
    case Shape::Read:
        break;
    }
    if (!Dataset::shapeFits(type, dims))
        return leaveOut(QObject::tr("it is too large"));

    // The bytes are neither cleared nor scanned before the read fills them.
    std::unique_ptr<Dataset> owned(newUnfilledDataset(name, type, dims));
    const int count = owned->count;
    const bool valuesRead
        = count == 0 || H5Dread(id, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, owned->data.data()) >= 0;
    if (!valuesRead)
        owned->data.fill('\0');
    if (valuesRead && isUnsigned && holdsValuesAboveInt32(*owned)) {
        if (!Dataset::shapeFits(Dataset::Float64, dims))
            return leaveOut(QObject::tr("it is too large"));
        owned.reset(unsignedAsFloat64(*owned));
        addMessage(state, QObject::tr("The dataset %1 holds unsigned integers above 2147483647; it was read as "
                                      "Float64, which keeps every value")
                              .arg(where));
    }
    context->node->addChild(owned.get());
    Dataset *dataset = owned.release();
    if (state->repeatDepth > 0)
        state->repeatedValueBytes += dataset->data.size();
    if (!valuesRead)
        addMessage(state, QObject::tr("The values of the dataset %1 could not be read; they are zero").arg(where));
    // The walk only adds children and attributes to the dataset, which the
    // scan does not look at.
    if (count >= backgroundScanThreshold)
        state->pendingStatistics.emplace_back(
            dataset, std::async(std::launch::async, [dataset] { return dataset->computeStatistics(); }));
    else
        dataset->updateStatistics();

    bool hasDimensionList = false;
    readAttributes(id, dataset, state, &hasDimensionList);

    if (hasDimensionList && !dims.isEmpty()) {
        QVector<QString> paths(maxRank);
        if (!dimensionListFits(id, dims.size())) {
            addMessage(state, QObject::tr("The scale links of %1 could not be read").arg(where));
        } else {
            ScaleTarget target{&paths, state, where};
            for (int d = 0; d < dims.size() && !state->outOfMemory; ++d) {
                if (H5DSiterate_scales(id, unsigned(d), nullptr, scaleVisitor, &target) < 0 && !state->outOfMemory)
                    addMessage(state, QObject::tr("The scale link of dimension %1 of %2 could not be read")
                                          .arg(d + 1)
                                          .arg(where));
            }
        }
        state->scalePaths.insert(dataset->path(), paths);
    }
    return dataset;
}

namespace {

// Opens a file read-only and closes it on every way out. The strong close
// degree closes every object of the file with it, so no id left open keeps
// the file open.
class OpenHdf5File
{
public:
    explicit OpenHdf5File(const QString &path)
    {
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        if (access >= 0 && H5Pset_fclose_degree(access, H5F_CLOSE_STRONG) >= 0)
            id = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, access);
        if (id < 0)
            failure = hdf5ErrorReason();
        if (access >= 0)
            H5Pclose(access);
    }
    ~OpenHdf5File()
    {
        if (id >= 0 && H5Fclose(id) < 0)
            qDebug("Cannot close an HDF5 file");
    }
    OpenHdf5File(const OpenHdf5File &) = delete;
    OpenHdf5File &operator=(const OpenHdf5File &) = delete;

    hid_t id = -1;
    // The library's reason when the file did not open.
    QString failure;
};

// Why the file gave no tree, in words for the user: `reason` is the
// library's, which is the more telling where the file is there and is an
// HDF5 file. Called with the library locked.
QString whyNotRead(const QString &path, const QString &reason)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QObject::tr("The file could not be read: it does not exist");
    if (info.isDir())
        return QObject::tr("The file could not be read: it is a folder");
    if (H5Fis_hdf5(QFile::encodeName(path).constData()) == 0)
        return QObject::tr("The file could not be read: it is not an HDF5 file");
    if (!reason.isEmpty())
        return QObject::tr("The file could not be read: %1").arg(reason);
    return QObject::tr("The file could not be read");
}

} // namespace

bool VrxFileReader::read()
{
    ReadState state;
    state.reader = this;
    {
        Hdf5Lock lock;
        const OpenHdf5File file(path);
        if (file.id < 0) {
            errorString = whyNotRead(path, file.failure);
            return false;
        }
        VrxWalkContext context{nullptr, &state, ObjectAddress(), nullptr};
        linkVisitor(file.id, "/", nullptr, &context);
        if (!state.root)
            errorString = whyNotRead(path, state.rootFailure);
    }
    // The scans read the datasets: they end before any tree is freed.
    for (auto &pending : state.pendingStatistics)
        pending.first->setStatistics(pending.second.get());
    root = state.root;
    if (state.outOfMemory)
        return failForLackOfMemory();
    if (!root)
        return false;
    try {
        resolveScaleLinks(state.scalePaths);
        root->setFilePath(path);
    } catch (const std::bad_alloc &) {
        return failForLackOfMemory();
    }
    return true;
}

// Links are resolved after the walk, when every scale has its node.
void VrxFileReader::resolveScaleLinks(const QHash<QString, QVector<QString>> &scalePaths)
{
    for (auto entry = scalePaths.constBegin(); entry != scalePaths.constEnd(); ++entry) {
        Dataset *dataset = root->findDataset(entry.key());
        if (!dataset)
            continue;
        for (int d = 0; d < dataset->dims.size() && d < dataset->scales.size(); ++d) {
            const QString &scalePath = entry.value()[d];
            if (scalePath.isEmpty())
                continue;
            dataset->scales[d] = root->findDataset(scalePath);
            if (!dataset->scales[d])
                itemsLostOnSave << QObject::tr("The scale link of dimension %1 of %2 leads to %3, which was left out")
                                       .arg(d + 1)
                                       .arg(entry.key(), scalePath);
        }
    }
}
