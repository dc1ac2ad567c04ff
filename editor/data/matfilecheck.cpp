/*
 * Checks that a just-written MAT 4 or MAT 5 file holds the expected top-level variables, in order,
 * with nothing after them. The file is mapped read-only. A format-specific walk reads each
 * element's header in host byte order, compares its stored name with the next expected one, and
 * steps over its stated size. The last element must end exactly at the file's size. Each failure
 * is returned as readable text, empty meaning whole.
 */
#include "matfilecheck.h"

#include <QObject>

#include <matio.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Offsets and field sizes below follow these values: the MAT 5 header is 128 bytes and each MAT 4
// variable header is 20.
constexpr quint64 mat5HeaderSize = 128;
constexpr quint32 mat5MatrixType = 14;
constexpr quint32 mat5Int8Type = 1;
constexpr quint64 mat4HeaderSize = 20;

// The bytes of the file, mapped for reading.
class MappedFile
{
public:
    // An empty file is valid with no mapping, since mmap refuses length zero; every check then
    // fails through holds().
    MappedFile(int descriptor, QString &error)
    {
        struct stat status;
        if (::fstat(descriptor, &status) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_size = quint64(status.st_size);
        if (m_size == 0) {
            m_valid = true;
            return;
        }
        void *bytes = ::mmap(nullptr, size_t(m_size), PROT_READ, MAP_SHARED, descriptor, 0);
        if (bytes == MAP_FAILED) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_bytes = static_cast<const char *>(bytes);
        m_valid = true;
    }
    ~MappedFile()
    {
        if (m_bytes)
            ::munmap(const_cast<char *>(m_bytes), size_t(m_size));
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    bool isValid() const { return m_valid; }
    quint64 size() const { return m_size; }
    // Whether `length` bytes from `offset` lie inside the file.
    bool holds(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }
    template <class T>
    T at(quint64 offset) const
    {
        T value;
        std::memcpy(&value, m_bytes + offset, sizeof value);
        return value;
    }
    QByteArray bytes(quint64 offset, quint64 length) const { return QByteArray(m_bytes + offset, int(length)); }

private:
    const char *m_bytes = nullptr;
    quint64 m_size = 0;
    bool m_valid = false;
};

// Rounds up to a multiple of 8: 5 gives 8, 8 stays 8, 9 gives 16.
quint64 padded(quint64 length)
{
    return (length + 7) & ~quint64(7);
}

// The name of the matrix element at `offset`, whose contents end at `end`;
// false when its header does not fit.
bool mat5Name(const MappedFile &file, quint64 offset, quint64 end, QByteArray &name)
{
    // Array flags: a tag and 8 bytes; then the dimensions: a tag and their data.
    quint64 at = offset + 8 + 16;
    if (at + 8 > end)
        return false;
    // The dimensions' length sits 4 bytes into their tag; their data is padded to 8 bytes.
    at += 8 + padded(file.at<quint32>(at + 4));
    if (at + 8 > end)
        return false;
    const quint32 first = file.at<quint32>(at);
    // In a small element the upper 16 bits are the length, so 0x00030001 is an int8 name of 3
    // bytes at at + 4.
    if (first >> 16) {
        // Small element: type and length share the first word, the data the second.
        if ((first & 0xffff) != mat5Int8Type || (first >> 16) > 4)
            return false;
        name = file.bytes(at + 4, first >> 16);
        return true;
    }
    // Long form: type word, then length word, then the name bytes, which must end within the
    // element.
    const quint32 length = file.at<quint32>(at + 4);
    if (first != mat5Int8Type || at + 8 + length > end)
        return false;
    name = file.bytes(at + 8, length);
    return true;
}

QString checkMat5(const MappedFile &file, const QByteArrayList &names)
{
    // The version word at 124 and the byte-order word at 126 are read in host byte order.
    if (!file.holds(0, mat5HeaderSize) || file.at<quint16>(124) != MAT_FT_MAT5 || file.at<quint16>(126) != 0x4d49)
        return QObject::tr("the file header is missing");
    quint64 offset = mat5HeaderSize;
    for (const QByteArray &expected : names) {
        if (!file.holds(offset, 8))
            return QObject::tr("the variable '%1' is missing").arg(QString::fromUtf8(expected));
        // The length in the tag at offset + 4 counts the bytes after the 8-byte tag.
        const quint64 end = offset + 8 + file.at<quint32>(offset + 4);
        QByteArray name;
        // Only elements of the matrix type pass, so a compressed element fails as incomplete.
        if (file.at<quint32>(offset) != mat5MatrixType || end > file.size() || !mat5Name(file, offset, end, name)
            || name != expected)
            return QObject::tr("the variable '%1' is incomplete").arg(QString::fromUtf8(expected));
        offset = end;
    }
    // Bytes left after the last expected variable, or a shortfall, fail the check.
    if (offset != file.size())
        return QObject::tr("the file holds %1 bytes where its variables need %2").arg(file.size()).arg(offset);
    return QString();
}

// The tens digit of the type picks the element size: type 10 gives digit 1, 4 bytes; type 0 gives
// 8.
quint64 mat4ElementSize(qint32 type)
{
    switch (type / 10 % 10) {
    case 0:
        return 8;
    case 1:
    case 2:
        return 4;
    case 3:
    case 4:
        return 2;
    default:
        return 1;
    }
}

QString checkMat4(const MappedFile &file, const QByteArrayList &names)
{
    quint64 offset = 0;
    for (const QByteArray &expected : names) {
        if (!file.holds(offset, mat4HeaderSize))
            return QObject::tr("the variable '%1' is missing").arg(QString::fromUtf8(expected));
        const qint32 type = file.at<qint32>(offset);
        const quint64 rows = file.at<quint32>(offset + 4);
        const quint64 columns = file.at<quint32>(offset + 8);
        // A nonzero fourth word means an imaginary part, which doubles the data.
        const quint64 parts = file.at<qint32>(offset + 12) ? 2 : 1;
        const quint64 nameLength = file.at<quint32>(offset + 16);
        const quint64 dataSize = rows * columns * mat4ElementSize(type) * parts;
        const quint64 nameOffset = offset + mat4HeaderSize;
        // The stored name length counts a terminating byte: "ab" must have 3.
        if (nameLength != quint64(expected.size()) + 1 || !file.holds(nameOffset, nameLength + dataSize)
            || file.bytes(nameOffset, quint64(expected.size())) != expected)
            return QObject::tr("the variable '%1' is incomplete").arg(QString::fromUtf8(expected));
        // For "ab", 3 by 2 real doubles at offset 0: 20 + 3 + 48 puts the next header at 71.
        offset = nameOffset + nameLength + dataSize;
    }
    if (offset != file.size())
        return QObject::tr("the file holds %1 bytes where its variables need %2").arg(file.size()).arg(offset);
    return QString();
}

} // namespace

bool checkWrittenMatFile(int descriptor, int version, const QByteArrayList &names, QString &error)
{
    // Other versions are accepted without a check.
    if (version != MAT_FT_MAT5 && version != MAT_FT_MAT4)
        return true;
    QString problem;
    const MappedFile file(descriptor, problem);
    // When mapping fails, the system error text is the result and the check returns false.
    if (file.isValid())
        problem = version == MAT_FT_MAT5 ? checkMat5(file, names) : checkMat4(file, names);
    error = problem;
    return problem.isEmpty();
}
