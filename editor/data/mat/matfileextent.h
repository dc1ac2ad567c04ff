#pragma once

#include <matio.h>

#include <QByteArray>
#include <QString>
#include <QVector>

// Structures and cells nested deeper than this are not read: matio walks
// them recursively. The writer refuses to write what would not be read.
constexpr int matNestingLimit = 256;

// Which variables of a MAT 4 or MAT 5 file lie within the file. matio sizes
// its buffers from the headers: a name, a list of dimensions or a structure's
// fields as large as a header says, before it reads them. It also reports
// success for data that the file's end cuts short or that do not inflate
// whole, and hands over whatever its buffer held. A reader gives matio only
// what the file really holds: every MAT 5 element is judged here before
// matio is handed it. A compressed variable is damaged when its stream is
// refused, breaks off, fails its checksum, holds no array or more or less
// than its array's tag says: a small stream is judged here, in the pass that
// checks its header, and a damaged one is passed over; a larger one the
// reader judges in the pass that makes its values (MatCompressedStream),
// which stops where the element ends, so that no stream is inflated whole
// twice.
struct MatFileExtent
{
    struct Variable
    {
        qint64 index = -1;
        // Where its header starts in the file.
        qint64 offset = -1;
        // Empty when the file does not hold the name whole.
        QString name;
    };

    // Variables, counted from the first, whose headers matio may read; -1: all.
    qint64 readableCount = -1;
    // Where each element of the file starts, in file order, as far as the
    // lengths before it could be trusted; empty for a file matio checks itself.
    QVector<qint64> starts;
    // Readable variables whose data the file holds only in part, or whose
    // data hold fewer values than their dimensions ask for.
    QVector<Variable> cut;
    // What inflating the first bytes of a compressed stream told of it: a
    // small stream ends among them, and is then known to be whole or damaged.
    enum class Inflation { Unfinished, Whole, Damaged };
    // A readable compressed variable whose data are not cut and whose stream
    // was not found damaged: where its zlib stream lies in the file. An
    // uncompressed array whose extents are stored unsigned is described the
    // same way, its whole element as a stream that is stored, not deflated:
    // its values are made by the same pass.
    struct CompressedData
    {
        Variable variable;
        qint64 start = 0;
        qint64 length = 0;
        // What its element's tag says the stream inflates to.
        qint64 inflatedLength = 0;
        Inflation inflation = Inflation::Unfinished;
        bool deflated = true;
    };
    QVector<CompressedData> compressed;
    // Whether the MAT 5 file stores its numbers big-endian.
    bool bigEndian = false;
    // Readable variables whose name element is of another type than int8:
    // matio reads no name from it, and takes the element for the data.
    QVector<Variable> unreadableNames;
    // A numeric variable at the top level whose values the file stores in
    // another type than its class's own, as MAT 5 files may and MAT 4 files,
    // which know only the class double, do.
    struct StoredType
    {
        qint64 index = -1;
        matio_types type = MAT_T_UNKNOWN;
    };
    QVector<StoredType> otherwiseStored;
    // The variable at `readableCount`, when there is one: neither it nor any
    // variable after it is read, for `stop`.
    Variable unreadable;
    enum class Stop {
        // Its header asks for more than the file holds.
        HeaderTooLarge,
        // Its element's length is 0 or passes the file's end, so where the
        // next element starts is not known.
        UntrustedLength,
    };
    Stop stop = Stop::HeaderTooLarge;

    // Why a readable element is not handed to matio: it is passed over by
    // its length, which can be trusted, and the elements after it are read.
    enum class Fault {
        // Its compressed stream does not inflate, or inflates to no array or
        // to one whose header does not hold together.
        DamagedStream,
        // It holds no array.
        NoArray,
        // Its values are more than its extents take.
        ValuesBeyondExtents,
    };
    struct SkippedElement
    {
        Variable variable;
        Fault fault = Fault::DamagedStream;
    };
    QVector<SkippedElement> skipped;
    // A readable variable whose extents are stored as unsigned 32-bit
    // integers, whose header matio refuses: the reader makes it.
    struct UnsignedExtents
    {
        Variable variable;
        QVector<quint32> extents;
        quint32 arrayClass = 0;
        bool complex = false;
    };
    QVector<UnsignedExtents> unsignedExtents;
    // A small readable array that may be plain (see MatPlainArray): the
    // contents of its element, inflated where it is compressed, so that its
    // dataset can be made without matio and without inflating it again.
    struct ArrayContents
    {
        Variable variable;
        QByteArray bytes;
    };
    QVector<ArrayContents> arrays;

    bool mayReadHeader(qint64 index) const { return readableCount < 0 || index < readableCount; }
    // Whether the file holds the variable's data whole.
    bool dataFits(qint64 index) const;
    bool isCut(const QString &name) const;
    // Where the stream of the variable at `index` lies when it is compressed, else null.
    const CompressedData *compressedData(qint64 index) const;
    // The type the variable at `index` stores its values in where that is
    // another than its class's own, else MAT_T_UNKNOWN.
    matio_types storedTypeOf(qint64 index) const;
    // The variable at `index` when its name cannot be read, else null.
    const Variable *withUnreadableName(qint64 index) const;
    // The element at `index` when matio is not to read it, else null.
    const SkippedElement *skippedElement(qint64 index) const;
    // The variable at `index` when its extents are stored unsigned, else null.
    const UnsignedExtents *storedUnsignedExtents(qint64 index) const;
    // The contents the walk holds of the array at `index`, else null.
    const ArrayContents *arrayContents(qint64 index) const;
};

// Checks the headers of the variables of the MAT 4 or MAT 5 file at `path`
// against its size, those of compressed variables as far as their first
// bytes inflate. Any other file (MAT 7.3 included) gives an extent that lets
// matio read everything; it checks those files itself.
MatFileExtent matFileExtent(const QString &path);
