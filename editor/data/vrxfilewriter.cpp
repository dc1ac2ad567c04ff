/*
 * Writes an object tree to an HDF5 file through a ReplacingFileWrite target. write() opens the
 * target and passes it to writeFile(), which creates the HDF5 file on the target's descriptor.
 * writeGroup() then writes groups, datasets and their string attributes recursively, and a second
 * pass, attachScales(), links dimension scales once every dataset exists. Each step puts its
 * description in errorString before it starts, so a thrown library error is reported under that
 * step. m_writeError points at a local error slot only while writeFile() runs. Scale links the
 * library would refuse are skipped and named in messages instead of failing the save.
 */
#include "vrxfilewriter.h"

#include "attribute.h"
#include "dataset.h"
#include "group.h"
#include "hdf5descriptorfile.h"
#include "hdf5lock.h"
#include "replacingfilewrite.h"
#include "writtenlength.h"

#include <QFile>
#include <QObject>
#include <QStringList>

#include <H5Cpp.h>
#include <hdf5_hl.h>

#include <cstring>

namespace {

// HDF5's rank limit.
constexpr int maxRank = H5S_MAX_RANK;

// Text goes to the file as UTF-8, which the reader decodes.
QByteArray encoded(const QString &text)
{
    return text.toUtf8();
}

// The file path of a node below `top`, or an empty text when the node is not
// part of the tree that `top` heads.
QString pathBelow(const Object *top, const Object *node)
{
    // Walks up the parents, prepending each name until `top` is met. For a node whose parent chain
    // is d → g → top this gives "/g/d". A node above or beside `top` reaches a null parent and
    // yields an empty text.
    QStringList names;
    for (const Object *at = node; at; at = at->parent()) {
        if (at == top)
            return QLatin1Char('/') + names.join(QLatin1Char('/'));
        names.prepend(at->name);
    }
    return QString();
}

// The returned type serves both as the file type and as the memory type of the values. Any data
// type not listed gives null, which writeDataset reports as a type mismatch.
const H5::PredType *fileTypeOf(Dataset::DataType type)
{
    switch (type) {
    case Dataset::Float32:
        return &H5::PredType::NATIVE_FLOAT;
    case Dataset::Float64:
        return &H5::PredType::NATIVE_DOUBLE;
    case Dataset::Int32:
        return &H5::PredType::NATIVE_INT;
    }
    return nullptr;
}

} // namespace

VrxFileWriter::VrxFileWriter(Object *root, const QString &path)
    : FileWriter(root, path)
{
}

bool VrxFileWriter::write()
{
    // Reset first, so a reused writer does not carry an earlier failure or advice.
    errorString.clear();
    saveAsAdvised = false;
    ReplacingFileWrite target(path, &errorString);
    // The library keeps the blocks of a file it creates over another.
    target.expectContents(estimatedWrittenLength(root), true);
    if (!target.open()) {
        errorString = target.errorString;
        saveAsAdvised = target.saveAsAdvised;
        return false;
    }

    // The driver records an errno-style code through this pointer. The pointer is cleared
    // afterwards because the local it names goes out of scope.
    int writeError = 0;
    m_writeError = &writeError;
    const bool written = writeFile(target);
    m_writeError = nullptr;
    // A driver write error wins over whatever writeFile returned, and it is reported with the
    // system's text for the code.
    if (writeError != 0) {
        errorString = QObject::tr("Cannot write the file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(writeError)));
        return false;
    }
    if (!written)
        return false;
    // Only a file written and closed without error reaches the commit.
    if (!target.commit()) {
        errorString = target.errorString;
        return false;
    }
    // Successful steps leave their descriptions in errorString, so it is cleared on success.
    errorString.clear();
    return true;
}

bool VrxFileWriter::writeFile(ReplacingFileWrite &target)
{
    Hdf5Lock lock;
    haddr_t writtenEnd = 0;
    // A negative id means the access list could not be built. writtenEnd receives the end of the
    // file as last set by the library.
    const hid_t access = descriptorFileAccess(target.descriptor(), target.writeback(), m_writeError, &writtenEnd);
    // The driver writes through the descriptor; the library only resolves the
    // name when it is a link, and the stage's name leads to no path.
    const QString name = target.inPlace() ? path : target.writtenPath();
    const hid_t file = access < 0 ? H5I_INVALID_HID
                                  : H5Fcreate(QFile::encodeName(name).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    // The list is released once creation has been tried; the open file does not depend on it.
    if (access >= 0)
        H5Pclose(access);
    if (file < 0) {
        errorString = QObject::tr("Cannot create the file %1").arg(path);
        return false;
    }
    // Each step leaves its description in errorString before it starts, so
    // the failure of a call that throws is reported under the step's name.
    bool written = false;
    try {
        const H5::H5File location(file);
        // Scales are attached only after every dataset exists, because attaching opens both the
        // dataset and its scale by their file paths.
        written = writeGroup(root, location) && attachScales(location, root);
    } catch (const H5::Exception &exception) {
        // Appended to the description of the step that was running when the exception came.
        errorString += QStringLiteral(" (%1)").arg(QString::fromStdString(exception.getDetailMsg()));
        written = false;
    }
    // Closed once, whatever happened before: the library frees a file whose
    // close failed all the same, and a second close would use it again.
    if (H5Fclose(file) < 0 && written) {
        errorString = QObject::tr("Cannot close the file %1").arg(path);
        written = false;
    }
    // The library's last truncation tells where its file ends.
    if (writtenEnd > 0)
        target.cutAtCommit(qint64(writtenEnd));
    return written;
}

// Dereferences m_writeError, so it may only be called while writeFile is running. Plain writes may
// fail without an exception, which is why this check exists.
bool VrxFileWriter::stoppedByWriteError()
{
    if (*m_writeError == 0)
        return false;
    errorString = QObject::tr("Cannot write the file %1").arg(path);
    return true;
}

bool VrxFileWriter::writeGroup(Object *node, const H5::H5Location &location)
{
    // Attributes are written by writeAttributes, not as children. Children that are neither
    // datasets nor groups are passed over.
    for (Object *child : node->objects()) {
        if (qobject_cast<Attribute *>(child))
            continue;
        // Empty names and names with "/" would not make a valid HDF5 link name, so the save stops.
        if (child->name.isEmpty()) {
            errorString = QObject::tr("An object in %1 cannot be written: its name is empty").arg(node->path());
            return false;
        }
        if (child->name.contains(QLatin1Char('/'))) {
            errorString = QObject::tr("The name of %1 cannot be written: it contains \"/\"").arg(child->path());
            return false;
        }
        if (auto *dataset = qobject_cast<Dataset *>(child)) {
            if (!writeDataset(dataset, location))
                return false;
        } else if (qobject_cast<Group *>(child)) {
            errorString = QObject::tr("Cannot create the group %1").arg(child->path());
            const H5::Group group = location.createGroup(encoded(child->name).constData());
            if (!writeGroup(child, group))
                return false;
        }
    }
    // The node's own attributes come after its children are written.
    if (!node->comment.isEmpty() && !writeStringAttribute(location.getId(), node, QStringLiteral("COMMENT"), node->comment))
        return false;
    return writeAttributes(node, location.getId());
}

bool VrxFileWriter::writeDataset(Dataset *dataset, const H5::H5Location &location)
{
    const int rank = dataset->dims.size();
    // The check keeps the fixed-size `extents` array below in bounds.
    if (rank > maxRank) {
        errorString = QObject::tr("The dataset %1 has %2 dimensions; at most %3 can be written")
                          .arg(dataset->path())
                          .arg(rank)
                          .arg(maxRank);
        return false;
    }
    const H5::PredType *type = fileTypeOf(dataset->type);
    // The byte count must equal count × element size; for example, 6 Float64 values need 48 bytes.
    // The qint64 arithmetic keeps the product from overflowing int.
    if (!type || qint64(dataset->data.size()) != qint64(dataset->count) * dataset->elementSize()) {
        errorString = QObject::tr("The values of the dataset %1 do not match its type and shape").arg(dataset->path());
        return false;
    }
    hsize_t extents[maxRank];
    for (int d = 0; d < rank; ++d)
        extents[d] = hsize_t(dataset->dims[d]);

    errorString = QObject::tr("Cannot create the dataset %1").arg(dataset->path());
    // A rank of 0 makes a scalar dataspace instead of a zero-dimensional simple one.
    const H5::DataSpace space = rank == 0 ? H5::DataSpace(H5S_SCALAR) : H5::DataSpace(rank, extents);
    const H5::DataSet set = location.createDataSet(encoded(dataset->name).constData(), *type, space);
    errorString = QObject::tr("Cannot write the values of the dataset %1").arg(dataset->path());
    set.write(dataset->data.constData(), *type);
    if (stoppedByWriteError())
        return false;

    const hid_t id = set.getId();
    // A scale's display name is passed to H5DSset_scale, which stores it as the scale's name.
    // Other datasets carry it in a NAME attribute.
    if (dataset->isScale) {
        if (H5DSset_scale(id, encoded(dataset->displayName).constData()) < 0) {
            errorString = QObject::tr("Cannot make the dataset %1 a scale").arg(dataset->path());
            return false;
        }
    } else if (!dataset->displayName.isEmpty()
               && !writeStringAttribute(id, dataset, QStringLiteral("NAME"), dataset->displayName)) {
        return false;
    }
    // Reserved attributes are written in this order, and only when present. RELATIVE_QUANTITY is
    // written as "TRUE" only when the flag is set.
    const struct
    {
        bool present;
        const char *name;
        QString value;
    } reserved[] = {
        {!dataset->comment.isEmpty(), "COMMENT", dataset->comment},
        {!dataset->unit.isEmpty(), "UNIT", dataset->unit},
        {!dataset->displayUnit.isEmpty(), "DISPLAY_UNIT", dataset->displayUnit},
        {dataset->relativeQuantity, "RELATIVE_QUANTITY", QStringLiteral("TRUE")},
    };
    for (const auto &attribute : reserved) {
        if (attribute.present && !writeStringAttribute(id, dataset, QLatin1String(attribute.name), attribute.value))
            return false;
    }
    // User attributes follow the reserved ones on the same object id.
    return writeAttributes(dataset, id);
}

bool VrxFileWriter::writeAttributes(Object *node, hid_t object)
{
    for (const Attribute *attribute : node->attributes()) {
        if (attribute->name.isEmpty()) {
            errorString = QObject::tr("An attribute of %1 cannot be written: its name is empty").arg(node->path());
            return false;
        }
        if (!writeStringAttribute(object, node, attribute->name, attribute->value()))
            return false;
    }
    return true;
}

bool VrxFileWriter::writeStringAttribute(hid_t object, const Object *node, const QString &name, const QString &value)
{
    // "." makes the library put the attribute on `object` itself rather than on a member of it.
    if (H5LTset_attribute_string(object, ".", encoded(name).constData(), encoded(value).constData()) < 0) {
        errorString = QObject::tr("Cannot write the attribute %1 of %2").arg(name, node->path());
        return false;
    }
    return true;
}

// Datasets are leaves here: their scales are attached and their children are not visited.
// Dimensions without a scale entry, or with a null one, get no link.
bool VrxFileWriter::attachScales(const H5::H5Location &file, Object *node)
{
    if (auto *dataset = qobject_cast<Dataset *>(node)) {
        for (int d = 0; d < dataset->dims.size() && d < dataset->scales.size(); ++d) {
            Dataset *scale = dataset->scales[d];
            if (scale && !attachScale(file, dataset, d, scale))
                return false;
        }
        return true;
    }
    for (Object *child : node->objects()) {
        if (!attachScales(file, child))
            return false;
    }
    return true;
}

bool VrxFileWriter::attachScale(const H5::H5Location &file, Dataset *dataset, int dimension, Dataset *scale)
{
    // Returning true lets the save continue; the reason is kept in messages with a 1-based
    // dimension number.
    auto skip = [&](const QString &reason) {
        messages << QObject::tr("The scale link of dimension %1 of %2 was not written: %3")
                        .arg(dimension + 1)
                        .arg(dataset->path(), reason);
        return true;
    };
    // An empty path means the scale lies outside the tree being saved.
    const QString scalePath = pathBelow(root, scale);
    if (scalePath.isEmpty())
        return skip(QObject::tr("the scale is not part of the file"));
    if (scale == dataset)
        return skip(QObject::tr("a dataset cannot be its own scale"));

    errorString = QObject::tr("Cannot open the dataset %1").arg(dataset->path());
    // Both datasets are opened by their paths below the root. Those paths match the names
    // writeGroup created.
    const H5::DataSet target = file.openDataSet(encoded(pathBelow(root, dataset)).constData());
    errorString = QObject::tr("Cannot open the scale %1").arg(scalePath);
    const H5::DataSet scaleSet = file.openDataSet(encoded(scalePath).constData());

    // The library refuses these attachments; they are left out with a message
    // instead of failing the save.
    const htri_t targetIsScale = H5DSis_scale(target.getId());
    // A DIMENSION_LIST attribute on the scale means it has scales attached itself.
    const htri_t scaleHasScales = H5Aexists(scaleSet.getId(), "DIMENSION_LIST");
    // A negative result means the test failed, not that the answer is no, so the save stops.
    if (targetIsScale < 0 || scaleHasScales < 0) {
        errorString = QObject::tr("Cannot test the scales of %1 and %2").arg(dataset->path(), scalePath);
        return false;
    }
    if (targetIsScale > 0)
        return skip(QObject::tr("the dataset is itself a scale"));
    if (scaleHasScales > 0)
        return skip(QObject::tr("the scale has scales of its own"));

    // The dimension index is 0-based here, unlike the 1-based number shown in messages.
    if (H5DSattach_scale(target.getId(), scaleSet.getId(), unsigned(dimension)) < 0) {
        errorString = QObject::tr("Cannot attach the scale %1 to dimension %2 of %3")
                          .arg(scalePath)
                          .arg(dimension + 1)
                          .arg(dataset->path());
        return false;
    }
    return true;
}
