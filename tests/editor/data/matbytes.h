#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// The raw bytes of crafted MAT files, little-endian, for files no writer
// would make.

QByteArray littleEndian32(quint32 value);

// MAT 5: the 128-byte header, then elements. An element's tag declares the
// length of `data` plus `extra`: bytes that follow it, or that the file lacks.
QByteArray mat5Header();
QByteArray mat5Element(quint32 type, const QByteArray &data, quint32 extra = 0);
// An array: its flags (class, no flag set), extents, name and what follows.
QByteArray mat5Array(quint32 arrayClass, const QVector<quint32> &dims, const QByteArray &name,
                     const QByteArray &rest, quint32 extra = 0);
QByteArray mat5Doubles(const QVector<double> &values, quint32 extra = 0);
// A double scalar named `name`.
QByteArray mat5DoubleScalar(const QByteArray &name, double value);
// A compressed element around `stream`. It is not padded: the next element
// starts where its bytes end.
QByteArray mat5Compressed(const QByteArray &stream);
// The fields of a structure: their names, each padded to `nameBytes`.
QByteArray mat5FieldNames(const QList<QByteArray> &names, quint32 nameBytes);

// MAT 4: a header of little-endian doubles, no imaginary part, then the values.
QByteArray mat4Header(const QByteArray &name, quint32 rows, quint32 columns);
QByteArray mat4Doubles(const QByteArray &name, quint32 rows, quint32 columns, const QVector<double> &values);
// Rows of text stored column-major as doubles, as MAT 4 stores characters.
QByteArray mat4Text(const QByteArray &name, const QList<QByteArray> &rows);

// Writes `bytes` and extends the file with zeros to `size` bytes, which take
// no room on disk.
bool writeSparse(const QString &path, const QByteArray &bytes, qint64 size);
