/*
 * Computes, stores and checks the mark that a save in place records of its new contents. `of`
 * reads the file in 1 MiB pieces and takes a CRC-32 of each 4096-byte block, then folds each
 * block's CRC into the whole sum with crc32_combine, so one pass gives both. `text` writes a line
 * with the length and sum, a line with the label and block size, then the block sums as raw
 * little-endian 32-bit words, and `parse` reads that form back. `isHeldBy` and `showsACutSaveOf`
 * build a fresh mark of the open file with `of` and compare it with the stored one.
 */
#include "writtenmark.h"

#include "savefiles.h"

#include <QList>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>

namespace {

// The pieces in which the file is read for its checksums.
constexpr qint64 readPiece = qint64(1) << 20;
// Starts the second line, so that `parse` can tell a mark with block sums from one without.
const QByteArray blocksLabel = "blocks";

quint32 checksum(const char *bytes, qint64 length)
{
    // Each block's CRC starts from the empty value, so it can be stored alone and later combined.
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes), uInt(length)));
}

qint64 sizeOf(int descriptor)
{
    struct stat status;
    return ::fstat(descriptor, &status) == 0 ? qint64(status.st_size) : -1;
}

} // namespace

WrittenMark WrittenMark::of(int descriptor, qint64 length)
{
    WrittenMark mark;
    // 1 MiB is 256 blocks of 4096, so each piece splits into whole blocks and only the last piece
    // can end in a short block.
    std::vector<char> piece(static_cast<size_t>(readPiece));
    uLong whole = crc32(0L, Z_NULL, 0);
    for (qint64 offset = 0; offset < length;) {
        const qint64 wanted = std::min(readPiece, length - offset);
        qint64 got = 0;
        // pread may return fewer bytes than asked, so the piece is filled in a loop. A 0 means the
        // file ends before `length`, and the mark is then invalid with errno set to EIO.
        while (got < wanted) {
            const ssize_t read = ::pread(descriptor, piece.data() + got, size_t(wanted - got), offset + got);
            if (read == 0)
                errno = EIO;
            if (read <= 0)
                return WrittenMark();
            got += read;
        }
        for (qint64 block = 0; block < got; block += blockSize) {
            const qint64 size = std::min(blockSize, got - block);
            const quint32 sum = checksum(piece.data() + block, size);
            mark.blockSums.push_back(sum);
            // crc32_combine appends the block's CRC to the running one by the block's length,
            // which gives the CRC of the whole range without reading it twice.
            whole = crc32_combine(whole, sum, z_off_t(size));
        }
        offset += got;
    }
    mark.length = length;
    mark.sum = quint32(whole);
    return mark;
}

WrittenMark WrittenMark::parse(const QByteArray &text)
{
    const int firstEnd = text.indexOf('\n');
    const QList<QByteArray> fields = text.left(firstEnd).trimmed().split(' ');
    WrittenMark mark;
    bool lengthRead = false;
    bool sumRead = false;
    const qint64 length = fields.value(0).toLongLong(&lengthRead);
    mark.sum = fields.value(1).toUInt(&sumRead);
    if (!lengthRead || !sumRead || length < 0)
        return WrittenMark();
    mark.length = length;
    const int secondEnd = firstEnd < 0 ? -1 : text.indexOf('\n', firstEnd + 1);
    const QList<QByteArray> blockFields = text.mid(firstEnd + 1, secondEnd - firstEnd - 1).split(' ');
    bool sizeRead = false;
    // The count is the number of blocks, rounded up: a length of 10000 gives (10000+4095)/4096 =
    // 3, so exactly 12 bytes of sums must follow.
    const qint64 count = (length + blockSize - 1) / blockSize;
    // The sums are taken as raw bytes after the second newline, not as a line, because a binary
    // word may itself hold a '\n' byte.
    const QByteArray sums = secondEnd < 0 ? QByteArray() : text.mid(secondEnd + 1);
    // Without its blocks, or with blocks of another size, the mark still
    // tells a whole file.
    if (blockFields.value(0) != blocksLabel || blockFields.value(1).toLongLong(&sizeRead) != blockSize || !sizeRead
        || sums.size() != count * qint64(sizeof(quint32)))
        return mark;
    for (qint64 block = 0; block < count; ++block)
        mark.blockSums.push_back(qFromLittleEndian<quint32>(sums.constData() + block * qint64(sizeof(quint32))));
    return mark;
}

QByteArray WrittenMark::text() const
{
    QByteArray text = QByteArray::number(length) + ' ' + QByteArray::number(sum) + '\n' + blocksLabel + ' '
        + QByteArray::number(blockSize) + '\n';
    for (const quint32 blockSum : blockSums) {
        char bytes[sizeof(quint32)];
        qToLittleEndian(blockSum, bytes);
        text.append(bytes, int(sizeof bytes));
    }
    return text;
}

bool WrittenMark::isHeldBy(int descriptor) const
{
    const qint64 size = sizeOf(descriptor);
    // A file shorter than the mark cannot hold the new contents. A longer one may, because only
    // its first `length` bytes are compared.
    if (!isValid() || size < length)
        return false;
    const WrittenMark held = of(descriptor, length);
    return held.isValid() && held.sum == sum;
}

bool WrittenMark::showsACutSaveOf(int file, int copy) const
{
    const qint64 fileSize = sizeOf(file);
    const qint64 copySize = sizeOf(copy);
    // A mark without block sums cannot place a cut, so it shows nothing.
    if (!isValid() || blockSums.empty() || fileSize < 0 || copySize < 0)
        return false;
    // The whole blocks that hold what the save wrote.
    const qint64 heldLength = std::min(fileSize, length);
    // Only whole blocks are checked. With a fileSize of 10000 and a length of 20000, heldLength is
    // 10000, and dropping 10000 % 4096 = 1808 bytes leaves 8192, which is two blocks.
    const WrittenMark held = of(file, heldLength - heldLength % blockSize);
    if (!held.isValid())
        return false;
    size_t reached = 0;
    while (reached < held.blockSums.size() && held.blockSums[reached] == blockSums[reached])
        ++reached;
    // The save was cut somewhere in the first block that differs: before it
    // the file holds the new contents, after it the old ones. Until the
    // commit the file keeps at least the blocks of its old contents.
    const qint64 cutFrom = qint64(reached) * blockSize;
    const qint64 cutTo = std::min(cutFrom + blockSize, length);
    // The size must lie between max(copySize, cutFrom) and max(copySize, cutTo). For example, with
    // reached 2 and copySize 5000, cutFrom is 8192 and cutTo is 12288, so fileSize must be between
    // 8192 and 12288.
    if (fileSize < std::max(copySize, cutFrom) || fileSize > std::max(copySize, cutTo))
        return false;
    if (cutTo < copySize && !sameBytes(file, copy, cutTo, copySize))
        return false;
    // The shown bytes are the new blocks before the cut plus the old bytes checked after it. With
    // reached 0 and copySize of 4096 or less, nothing is shown and the answer is false.
    const qint64 shown = cutFrom + std::max<qint64>(0, copySize - cutTo);
    return shown > 0;
}
