#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// Save machinery: what a save in place records, beside its copy of the old
// contents, of the new contents before the file takes them: their length,
// their checksum and the checksum of each block. A kill once the file holds
// them all leaves a file that the next open can tell whole; a kill part-way
// leaves one that holds these blocks as far as the save got, and the old
// contents beyond.
struct WrittenMark
{
    static constexpr qint64 blockSize = 4096;

    qint64 length = -1;
    quint32 sum = 0;
    // Empty in a mark that earlier versions wrote.
    std::vector<quint32> blockSums;

    // The mark of the first `length` bytes of the file open on `descriptor`;
    // invalid, with errno set, when they cannot all be read.
    static WrittenMark of(int descriptor, qint64 length);
    // Invalid when `text` is no mark.
    static WrittenMark parse(const QByteArray &text);
    QByteArray text() const;

    bool isValid() const { return length >= 0; }
    // Whether the first `length` bytes of the file open on `descriptor` are
    // the new contents.
    bool isHeldBy(int descriptor) const;
    // Whether the file open on `file` is, by what it holds, one whose save
    // was cut after the copy open on `copy` was made: the new contents as
    // far as the save got, then the copy's, and its size what that leaves.
    // False unless some of it was shown, not merely not refuted.
    bool showsACutSaveOf(int file, int copy) const;
};
