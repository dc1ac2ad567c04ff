#pragma once

#include "matfileextent.h"

#include <QByteArray>

#include <matio.h>

#include <cstdlib>
#include <memory>

class QFile;
struct z_stream_s;

// The zlib stream of one compressed variable of a MAT 5 file, part of the MAT
// reader: inflated once, as the variable is read, so that the pass that makes
// its values also checks it whole. matio checks neither the stream's checksum
// nor its length, and hands over whatever it made of a damaged stream. The
// element of an uncompressed variable is read the same way, copied instead
// of inflated, where the reader makes its values instead of matio.
class MatCompressedStream
{
public:
    // `file` is open and used by this stream alone until it is gone.
    MatCompressedStream(QFile &file, const MatFileExtent::CompressedData &data, bool bigEndian);
    ~MatCompressedStream();

    MatCompressedStream(const MatCompressedStream &) = delete;
    MatCompressedStream &operator=(const MatCompressedStream &) = delete;

    // Makes the values of `variable`, a real array of a numeric class the
    // tree reads, into its data as matio would hand them over, then inflates
    // the rest of the stream. The data stay null when the array holds another
    // element type or fewer values than its extents ask for, or when there
    // is no memory for them. False when the stream is damaged: no data then.
    bool readValues(matvar_t *variable);
    // Inflates the rest of the stream, no further than one byte past where
    // the element's tag says it ends: whether it is one stream that passes
    // its checksum, inflates to what the tag says and is followed by nothing
    // but zero padding.
    bool endsWhole();

private:
    struct Element
    {
        quint32 type = 0;
        qint64 length = 0;
        // The data of an element of the small form, which its tag holds.
        char smallData[4] = {};
        bool isSmall = false;
    };

    // Values made for a variable, in memory matio frees with the variable.
    struct Values
    {
        std::unique_ptr<void, void (*)(void *)> data{nullptr, std::free};
        matio_types type = MAT_T_UNKNOWN;
        int elementSize = 0;
        size_t bytes = 0;
    };

    bool readElementTag(Element &element);
    bool skipElement();
    Values valuesOf(const matvar_t *variable, const Element &element);
    bool inflateInto(char *target, qint64 count);
    bool inflateStep(char *target, qint64 count, qint64 &made);
    bool copyStep(char *target, qint64 count, qint64 &made);
    bool refill();
    bool restIsPadding();

    QFile &file;
    std::unique_ptr<z_stream_s> stream;
    bool inflating = false;
    const bool deflated;
    // The file's byte order is not this machine's.
    const bool swapped;
    const qint64 inflatedLength;
    // Compressed bytes not yet read from the file.
    qint64 remaining;
    QByteArray input;
    qint64 produced = 0;
    // What inflate last returned, or an error of its own.
    int state;
};
