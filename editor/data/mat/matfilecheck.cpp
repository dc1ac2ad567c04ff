/*
 * Verifies a MAT 4 or MAT 5 file just written for a list of tree nodes by reading it back through
 * a descriptor and comparing its layout with what each node should produce: headers, element tags,
 * array flags, extents, names, data types and data lengths, recursing into structure fields. Data
 * values are not compared. FileBytes serves reads from a 64 KiB pread window and yields zeros past
 * the end, so a truncated file shows up as a mismatch. The file must end exactly after the last
 * variable; other versions pass unchecked.
 */
#include "matfilecheck.h"

#include "attribute.h"
#include "dataset.h"
#include "group.h"
#include "matcharacters.h"

#include <QObject>
#include <QVector>

#include <matio.h>

#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr quint64 mat5HeaderSize = 128;
// Data types and array classes of MAT 5 files.
constexpr quint32 mat5Int8Type = 1;
constexpr quint32 mat5Int32Type = 5;
constexpr quint32 mat5UInt32Type = 6;
constexpr quint32 mat5SingleType = 7;
constexpr quint32 mat5DoubleType = 9;
constexpr quint32 mat5MatrixType = 14;
constexpr quint32 mat5StructClass = 2;
constexpr quint32 mat5CharClass = 4;
constexpr quint32 mat5DoubleClass = 6;
constexpr quint32 mat5SingleClass = 7;
constexpr quint32 mat5Int32Class = 12;
constexpr quint64 mat4HeaderSize = 20;
// MAT 4 type codes: the tens give the element type, the ones mark text.
constexpr qint32 mat4DoubleType = 0;
constexpr qint32 mat4SingleType = 10;
constexpr qint32 mat4Int32Type = 20;
constexpr qint32 mat4TextType = 51;

// The bytes of the file, read as they are asked for. Never mapped: another
// process that cuts the file would end this one with SIGBUS. What the file
// no longer holds reads as zeros, which the check then finds wrong.
class FileBytes
{
public:
    FileBytes(int descriptor, qint64 length, QString &error)
        : m_descriptor(descriptor)
    {
        struct stat status;
        if (::fstat(descriptor, &status) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // `length` is capped at the file's real size and floored at 0, so a file cut short checks
        // as that shorter size.
        m_size = quint64(qBound(qint64(0), length, qint64(status.st_size)));
        m_valid = true;
    }

    bool isValid() const { return m_valid; }
    quint64 size() const { return m_size; }
    // Whether `length` bytes from `offset` lie inside the file.
    bool holds(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }
    template <class T>
    T at(quint64 offset) const
    {
        // Read in this machine's byte order, with no swapping.
        T value;
        read(offset, reinterpret_cast<char *>(&value), sizeof value);
        return value;
    }
    QByteArray bytes(quint64 offset, quint64 length) const
    {
        QByteArray bytes(int(length), '\0');
        read(offset, bytes.data(), length);
        return bytes;
    }

private:
    static constexpr quint64 windowSize = 64 * 1024;

    void read(quint64 offset, char *to, quint64 length) const
    {
        // Refills the window whenever `offset` lies outside it. A request straddling the window's
        // end takes what the window has and refills from the next byte; a refill at or past the
        // end reads nothing, and the rest is zero-filled.
        while (length > 0) {
            if (offset < m_windowStart || offset >= m_windowStart + quint64(m_window.size()))
                fillWindow(offset);
            const quint64 inWindow = offset - m_windowStart;
            const quint64 available = quint64(m_window.size()) - inWindow;
            if (available == 0) {
                std::memset(to, 0, size_t(length));
                return;
            }
            const quint64 taken = std::min(length, available);
            std::memcpy(to, m_window.constData() + inWindow, size_t(taken));
            to += taken;
            offset += taken;
            length -= taken;
        }
    }

    void fillWindow(quint64 offset) const
    {
        // pread leaves the descriptor's file position alone; EINTR retries, while 0 or any other
        // error ends the window early, truncated to what was read.
        m_window.resize(int(windowSize));
        qint64 got = 0;
        while (got < m_window.size()) {
            const ssize_t read = ::pread(m_descriptor, m_window.data() + got, size_t(m_window.size() - got),
                                         off_t(offset) + got);
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            got += read;
        }
        m_window.truncate(int(got));
        m_windowStart = offset;
    }

    int m_descriptor;
    quint64 m_size = 0;
    bool m_valid = false;
    mutable QByteArray m_window;
    mutable quint64 m_windowStart = 0;
};

quint64 padded(quint64 length)
{
    // Rounds up to a multiple of 8: 0 stays 0, 5 becomes 8, 9 becomes 16.
    return (length + 7) & ~quint64(7);
}

// The form in which a node is stored: its class, data type, extents and the
// number of data bytes (for a structure, its fields instead).
struct ExpectedArray
{
    quint32 matClass = 0;
    quint32 dataType = 0;
    QVector<quint32> extents;
    // Stays 0 for a structure, whose fields list the nodes to check instead.
    quint64 dataBytes = 0;
    QList<const Object *> fields;
};

// The nodes of a group that become fields: datasets, attributes and groups.
QList<const Object *> fieldNodes(const Group *group)
{
    // Kept in objects() order, which is the order their names and matrices must take in the file.
    QList<const Object *> fields;
    for (const Object *child : group->objects()) {
        if (qobject_cast<const Dataset *>(child) || qobject_cast<const Attribute *>(child)
            || qobject_cast<const Group *>(child))
            fields.append(child);
    }
    return fields;
}

bool expectedArray(const Object *node, int version, ExpectedArray &array)
{
    if (const auto *dataset = qobject_cast<const Dataset *>(node)) {
        // Only these three dataset types are checked; any other makes the variable report as
        // incomplete.
        switch (dataset->type) {
        case Dataset::Float32:
            array.matClass = mat5SingleClass;
            array.dataType = mat5SingleType;
            break;
        case Dataset::Float64:
            array.matClass = mat5DoubleClass;
            array.dataType = mat5DoubleType;
            break;
        case Dataset::Int32:
            array.matClass = mat5Int32Class;
            array.dataType = mat5Int32Type;
            break;
        default:
            return false;
        }
        // Fewer than two dims become a column: count rows by 1.
        if (dataset->dims.size() >= 2)
            array.extents = QVector<quint32>(dataset->dims.cbegin(), dataset->dims.cend());
        else
            array.extents = {quint32(dataset->count), 1};
        array.dataBytes = quint64(dataset->count) * quint64(dataset->elementSize());
        return true;
    }
    if (const auto *attribute = qobject_cast<const Attribute *>(node)) {
        // The character data type and length come from the same encoding for this version.
        const MatCharacters characters = encodeMatCharacters(attribute->value(), version);
        array.matClass = mat5CharClass;
        // matio's type codes are those of the file.
        array.dataType = quint32(characters.type);
        array.extents = {1, quint32(characters.length)};
        array.dataBytes = quint64(characters.bytes.size());
        return true;
    }
    if (const auto *group = qobject_cast<const Group *>(node)) {
        array.matClass = mat5StructClass;
        // A structure is 1x1; its data are its fields.
        array.extents = {1, 1};
        array.fields = fieldNodes(group);
        return true;
    }
    return false;
}

// The part of the file that one element's contents may take.
struct Span
{
    quint64 at;
    quint64 end;
};

// One data element: its type, where its data starts and how many bytes it has.
struct Element
{
    quint32 type = 0;
    quint64 data = 0;
    quint64 length = 0;
};

// Reads the element at the start of `span`, in the full or the small form,
// and moves the span past it; false when it does not fit into the span.
bool nextElement(const FileBytes &file, Span &span, Element &element)
{
    // Even a small element takes 8 bytes. span.at never passes span.end, so the subtraction cannot
    // wrap.
    if (span.end - span.at < 8)
        return false;
    const quint32 first = file.at<quint32>(span.at);
    // Nonzero upper 16 bits mark the small form: type in the low 16 bits, length in the high ones,
    // data in the tag's second word. Example: 0x00040005 is type 5 with 4 bytes. It takes 8 bytes
    // whatever its length, which may be at most 4.
    if (first >> 16) {
        element = {first & 0xffff, span.at + 4, first >> 16};
        span.at += 8;
        return element.length <= 4;
    }
    element = {first, span.at + 8, file.at<quint32>(span.at + 4)};
    // The full form's data, padded to 8 bytes, must fit in what is left of the span after its tag.
    if (padded(element.length) > span.end - span.at - 8)
        return false;
    span.at += 8 + padded(element.length);
    return true;
}

bool holdsValues(const FileBytes &file, const Element &element, quint32 type, const QVector<quint32> &values)
{
    // Each value takes 4 bytes and is compared as a raw 32-bit word, for int32 and uint32 types
    // alike.
    if (element.type != type || element.length != quint64(values.size()) * 4)
        return false;
    for (int i = 0; i < values.size(); ++i) {
        if (file.at<quint32>(element.data + quint64(i) * 4) != values[i])
            return false;
    }
    return true;
}

bool holdsText(const FileBytes &file, const Element &element, const QByteArray &text)
{
    // An empty name matches a name element of length 0, as structure fields need.
    return element.type == mat5Int8Type && element.length == quint64(text.size())
        && file.bytes(element.data, element.length) == text;
}

bool checkMatrix(const FileBytes &file, Span &outer, const Object *node, const QByteArray &name, int version);

// The field names and then the fields of a structure.
bool checkFields(const FileBytes &file, Span &span, const QList<const Object *> &fields, int version)
{
    Element lengthElement;
    Element namesElement;
    // The name length is one int32; the names element gives each name a slot of that many bytes.
    if (!nextElement(file, span, lengthElement) || lengthElement.type != mat5Int32Type || lengthElement.length != 4
        || !nextElement(file, span, namesElement) || namesElement.type != mat5Int8Type)
        return false;
    const quint64 nameLength = file.at<quint32>(lengthElement.data);
    if (namesElement.length != nameLength * quint64(fields.size()))
        return false;
    for (int i = 0; i < fields.size(); ++i) {
        const QByteArray expected = fields[i]->name.toUtf8();
        const QByteArray stored = file.bytes(namesElement.data + quint64(i) * nameLength, nameLength);
        // Each name must be shorter than its slot and followed only by NULs. Example: slot 8 and
        // field 'ab' needs 'ab' then 6 zero bytes. No fields need an empty names element, whatever
        // the slot length.
        if (quint64(expected.size()) >= nameLength || !stored.startsWith(expected)
            || stored.count('\0') != int(nameLength) - expected.size())
            return false;
    }
    for (const Object *field : fields) {
        // The fields follow inside the structure's span, in the same order, with empty names.
        if (!checkMatrix(file, span, field, QByteArray(), version))
            return false;
    }
    return true;
}

// Checks the matrix element of `node` at the start of `outer` and moves past it.
bool checkMatrix(const FileBytes &file, Span &outer, const Object *node, const QByteArray &name, int version)
{
    ExpectedArray expected;
    Element matrix;
    // Any node expectedArray cannot describe fails here, before its element is read.
    if (!expectedArray(node, version, expected) || !nextElement(file, outer, matrix) || matrix.type != mat5MatrixType)
        return false;
    // The contents are checked inside their own span, so nothing in them can run past the tag's
    // length.
    Span span{matrix.data, matrix.data + matrix.length};
    Element flags;
    Element extents;
    Element storedName;
    // The first flags word must equal the class exactly and the second be 0; the extents must
    // equal the expected ones as int32 words, and the name must be exactly the given bytes.
    if (!nextElement(file, span, flags) || !holdsValues(file, flags, mat5UInt32Type, {expected.matClass, 0})
        || !nextElement(file, span, extents) || !holdsValues(file, extents, mat5Int32Type, expected.extents)
        || !nextElement(file, span, storedName) || !holdsText(file, storedName, name))
        return false;
    if (expected.matClass == mat5StructClass) {
        if (!checkFields(file, span, expected.fields, version))
            return false;
    } else {
        Element data;
        // Only the data's type and byte count are checked, not its values.
        if (!nextElement(file, span, data) || data.type != expected.dataType || data.length != expected.dataBytes)
            return false;
    }
    // The tag must say exactly how much its contents take.
    return span.at == span.end;
}

QString checkMat5(const FileBytes &file, const QList<const Object *> &variables)
{
    // The first 128 bytes must be present, and the 16-bit words at 124 and 126 must read as
    // MAT_FT_MAT5 and 0x4d49 in this machine's byte order.
    if (!file.holds(0, mat5HeaderSize) || file.at<quint16>(124) != MAT_FT_MAT5 || file.at<quint16>(126) != 0x4d49)
        return QObject::tr("the file header is missing");
    Span span{mat5HeaderSize, file.size()};
    for (const Object *variable : variables) {
        // The file ended before this variable.
        if (span.at == span.end)
            return QObject::tr("the variable '%1' is missing").arg(variable->name);
        if (!checkMatrix(file, span, variable, variable->name.toUtf8(), MAT_FT_MAT5))
            return QObject::tr("the variable '%1' is incomplete").arg(variable->name);
    }
    // Bytes are left after the last variable; the size reported is the one capped by `length`.
    if (span.at != span.end)
        return QObject::tr("the file holds %1 bytes where its variables need %2").arg(file.size()).arg(span.at);
    return QString();
}

// MAT 4 type code, extents and element size of a node.
struct ExpectedMat4Matrix
{
    qint32 type;
    quint64 rows;
    quint64 columns;
    quint64 elementSize;
};

bool expectedMat4Matrix(const Object *node, ExpectedMat4Matrix &matrix)
{
    if (const auto *attribute = qobject_cast<const Attribute *>(node)) {
        // Text takes one row and one byte per character.
        matrix = {mat4TextType, 1, quint64(encodeMatCharacters(attribute->value(), MAT_FT_MAT4).length), 1};
        return true;
    }
    const auto *dataset = qobject_cast<const Dataset *>(node);
    if (!dataset || dataset->dims.size() > 2)
        return false;
    // A 1-D dataset becomes count rows by 1 column.
    const quint64 rows = dataset->dims.size() == 2 ? quint64(dataset->dims[0]) : quint64(dataset->count);
    const quint64 columns = dataset->dims.size() == 2 ? quint64(dataset->dims[1]) : 1;
    switch (dataset->type) {
    case Dataset::Float64:
        matrix = {mat4DoubleType, rows, columns, 8};
        return true;
    case Dataset::Float32:
        matrix = {mat4SingleType, rows, columns, 4};
        return true;
    case Dataset::Int32:
        matrix = {mat4Int32Type, rows, columns, 4};
        return true;
    default:
        return false;
    }
}

QString checkMat4(const FileBytes &file, const QList<const Object *> &variables)
{
    quint64 offset = 0;
    for (const Object *variable : variables) {
        const QByteArray name = variable->name.toUtf8();
        if (!file.holds(offset, mat4HeaderSize))
            return QObject::tr("the variable '%1' is missing").arg(variable->name);
        ExpectedMat4Matrix expected;
        if (!expectedMat4Matrix(variable, expected))
            return QObject::tr("the variable '%1' is incomplete").arg(variable->name);
        // The stored name length counts its terminating NUL.
        const quint64 nameLength = quint64(name.size()) + 1;
        const quint64 nameOffset = offset + mat4HeaderSize;
        // Example: a 3x2 Float64 dataset named 'x' has a 20-byte header, 2 name bytes and 48 data
        // bytes, so the next variable starts 70 bytes later.
        const quint64 dataSize = expected.rows * expected.columns * expected.elementSize;
        // Header words: type code, rows, columns, 0 in the fourth, then the name length. Name and
        // data must both lie inside the file before the name bytes are compared.
        if (file.at<qint32>(offset) != expected.type
            || file.at<quint32>(offset + 4) != expected.rows || file.at<quint32>(offset + 8) != expected.columns
            || file.at<qint32>(offset + 12) != 0 || file.at<quint32>(offset + 16) != nameLength
            || !file.holds(nameOffset, nameLength + dataSize) || file.bytes(nameOffset, nameLength) != name + '\0')
            return QObject::tr("the variable '%1' is incomplete").arg(variable->name);
        offset = nameOffset + nameLength + dataSize;
    }
    if (offset != file.size())
        return QObject::tr("the file holds %1 bytes where its variables need %2").arg(file.size()).arg(offset);
    return QString();
}

} // namespace

bool checkWrittenMatFile(int descriptor, qint64 length, int version, const QList<const Object *> &variables,
                         QString &error)
{
    // Files of any other version are accepted without checking.
    if (version != MAT_FT_MAT5 && version != MAT_FT_MAT4)
        return true;
    QString problem;
    const FileBytes file(descriptor, length, problem);
    // When fstat fails the problem is its error text; otherwise it is the check's message, empty
    // on success.
    if (file.isValid())
        problem = version == MAT_FT_MAT5 ? checkMat5(file, variables) : checkMat4(file, variables);
    // `error` is always overwritten, with an empty string when the file passes.
    error = problem;
    return problem.isEmpty();
}
