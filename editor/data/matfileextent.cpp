/*
 * Counts the top-level MAT 5 elements that end within the file by walking their tags from the
 * 128-byte header. Each tag's length field is read in the byte order the header declares.
 */
#include "matfileextent.h"

#include <QFile>
#include <QtEndian>

namespace {

const qint64 headerBytes = 128;
const qint64 byteOrderOffset = 126;
const qint64 tagBytes = 8;

} // namespace

qint64 completeMat5VariableCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    if (size < headerBytes)
        return -1;
    const uchar *bytes = file.map(0, size);
    if (!bytes)
        return -1;
    // Writers store the 16-bit word 'MI' in their own byte order.
    const bool bigEndian = bytes[byteOrderOffset] == 'M' && bytes[byteOrderOffset + 1] == 'I';
    qint64 count = 0;
    for (qint64 offset = headerBytes; offset + tagBytes <= size; ++count) {
        const uchar *lengthField = bytes + offset + 4;
        const quint32 length = bigEndian ? qFromBigEndian<quint32>(lengthField)
                                         : qFromLittleEndian<quint32>(lengthField);
        // A file of 152 bytes with a first length of 16 ends at 152, counted; a further partial
        // tag is not.
        offset += tagBytes + qint64(length);
        // Breaking here skips the increment, so an element running past the end is not counted.
        if (offset > size)
            break;
    }
    file.unmap(const_cast<uchar *>(bytes));
    return count;
}
