/*
 * Assembles MAT files byte by byte, with every word written little-endian whatever the host order.
 * MAT 5 pieces nest: mat5Element wraps data in a type-and-length tag, mat5Array builds an array
 * from such elements plus trailing bytes, and mat5Compressed wraps a zlib stream after mat5Header.
 * The extra arguments let a tag claim more bytes than are present.
 */
#include "matbytes.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

// Example: 1 gives the bytes 01 00 00 00.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray mat5Header()
{
    // 116 bytes of text, 8 zero bytes and the 4-byte version word make the 128-byte header.
    QByteArray header(116, ' ');
    header.replace(0, 10, "MATLAB 5.0");
    header += QByteArray(8, '\0');
    // Version 0x0100, then 'IM': the file is little-endian.
    header += littleEndian32(0x4d490100);
    return header;
}

QByteArray mat5Element(quint32 type, const QByteArray &data, quint32 extra)
{
    QByteArray padded = data;
    // Pads to a multiple of 8, e.g. 5 bytes of data get 3 zeros and 8 get none; with extra set,
    // the element ends right after data.
    if (extra == 0)
        padded += QByteArray((8 - data.size() % 8) % 8, '\0');
    // The length field counts data plus extra, never the padding.
    return littleEndian32(type) + littleEndian32(quint32(data.size()) + extra) + padded;
}

QByteArray mat5Array(quint32 arrayClass, const QVector<quint32> &dims, const QByteArray &name,
                     const QByteArray &rest, quint32 extra)
{
    QByteArray extents;
    for (quint32 extent : dims)
        extents += littleEndian32(extent);
    const QByteArray body = mat5Element(6, littleEndian32(arrayClass) + littleEndian32(0)) + mat5Element(5, extents)
        + mat5Element(1, name) + rest;
    // The outer length counts the body plus extra; rest goes in unpadded, as passed.
    return littleEndian32(14) + littleEndian32(quint32(body.size()) + extra) + body;
}

QByteArray mat5Doubles(const QVector<double> &values, quint32 extra)
{
    QByteArray data;
    for (double value : values) {
        char word[8];
        qToLittleEndian(value, word);
        data += QByteArray(word, 8);
    }
    return mat5Element(9, data, extra);
}

QByteArray mat5DoubleScalar(const QByteArray &name, double value)
{
    const quint32 doubleClass = 6;
    return mat5Array(doubleClass, {1, 1}, name, mat5Doubles({value}));
}

QByteArray mat5Compressed(const QByteArray &stream)
{
    const quint32 compressedType = 15;
    return littleEndian32(compressedType) + littleEndian32(quint32(stream.size())) + stream;
}

QByteArray mat5FieldNames(const QList<QByteArray> &names, quint32 nameBytes)
{
    QByteArray padded;
    for (const QByteArray &name : names)
        padded += name + QByteArray(int(nameBytes) - name.size(), '\0');
    // The name length in the small element form: type int32, 4 bytes.
    return littleEndian32(0x00040005) + littleEndian32(nameBytes) + mat5Element(1, padded);
}

QByteArray mat4Header(const QByteArray &name, quint32 rows, quint32 columns)
{
    // The name length counts its terminating zero: "x" gives 2.
    return littleEndian32(0) + littleEndian32(rows) + littleEndian32(columns) + littleEndian32(0)
        + littleEndian32(quint32(name.size() + 1)) + name + QByteArray(1, '\0');
}

QByteArray mat4Doubles(const QByteArray &name, quint32 rows, quint32 columns, const QVector<double> &values)
{
    QByteArray bytes = mat4Header(name, rows, columns);
    for (double value : values) {
        char word[8];
        qToLittleEndian(value, word);
        bytes += QByteArray(word, 8);
    }
    return bytes;
}

QByteArray mat4Text(const QByteArray &name, const QList<QByteArray> &rows)
{
    int columns = 0;
    for (const QByteArray &row : rows)
        columns = std::max(columns, int(row.size()));
    QVector<double> values;
    // Column by column, each row's character, with spaces past a short row's end: rows "ab" and
    // "c" give 'a', 'c', 'b', ' '.
    for (int c = 0; c < columns; ++c) {
        for (const QByteArray &row : rows)
            values << double(c < row.size() ? uchar(row[c]) : uchar(' '));
    }
    QByteArray bytes = mat4Doubles(name, quint32(rows.size()), quint32(columns), values);
    // Type code 1: text stored as doubles.
    bytes.replace(0, 4, littleEndian32(1));
    return bytes;
}

bool writeSparse(const QString &path, const QByteArray &bytes, qint64 size)
{
    QFile file(path);
    // Stops at the first step that fails; resizing past the written bytes extends the file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.resize(size);
}
