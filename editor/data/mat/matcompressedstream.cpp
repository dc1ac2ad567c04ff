#include "matcompressedstream.h"

#include "matstoredvalues.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

const quint32 miMatrix = 14;
const qint64 tagBytes = 8;
// Compressed bytes read from the file in one go.
const qint64 inputBytes = qint64(1) << 18;
// Inflated bytes converted or skipped in one go.
const qint64 scratchBytes = qint64(1) << 16;
// inflate takes at most this many bytes of output in one call.
const qint64 largestStep = qint64(1) << 30;

bool isZero(const char *bytes, qint64 count)
{
    return std::all_of(bytes, bytes + count, [](char byte) { return byte == 0; });
}

} // namespace

MatCompressedStream::MatCompressedStream(QFile &file, const MatFileExtent::CompressedData &data, bool bigEndian)
    : file(file)
    , stream(new z_stream_s{})
    , deflated(data.deflated)
    , swapped(bigEndian != (Q_BYTE_ORDER == Q_BIG_ENDIAN))
    , inflatedLength(data.inflatedLength)
    , remaining(data.length)
    , input(int(std::min(data.length, inputBytes)), Qt::Uninitialized)
{
    // A file that cannot be read there, or no memory to inflate, counts as
    // damaged: nothing of the variable is read.
    inflating = file.seek(data.start) && (!deflated || inflateInit(stream.get()) == Z_OK);
    state = inflating ? Z_OK : Z_ERRNO;
}

MatCompressedStream::~MatCompressedStream()
{
    if (inflating && deflated)
        inflateEnd(stream.get());
}

bool MatCompressedStream::readValues(matvar_t *variable)
{
    Element matrix;
    Element element;
    Values values;
    // Array flags, dimensions and name lie before the real part's values.
    if (readElementTag(matrix) && matrix.type == miMatrix && !matrix.isSmall && skipElement() && skipElement()
        && skipElement() && readElementTag(element))
        values = valuesOf(variable, element);
    if (!endsWhole())
        return false;
    if (values.data) {
        variable->data = values.data.release();
        variable->data_type = values.type;
        variable->data_size = values.elementSize;
        variable->nbytes = values.bytes;
    }
    return true;
}

bool MatCompressedStream::endsWhole()
{
    char scratch[scratchBytes];
    qint64 made = 0;
    // One byte past the element's end shows a stream that runs on: what
    // follows is not inflated.
    while (produced <= inflatedLength
           && inflateStep(scratch, std::min(scratchBytes, inflatedLength + 1 - produced), made)) {
    }
    return state == Z_STREAM_END && (inflatedLength == 0 || produced == inflatedLength) && restIsPadding();
}

// The tag of the next element, in the small form too, whose data it then holds.
bool MatCompressedStream::readElementTag(Element &element)
{
    char tag[tagBytes];
    if (!inflateInto(tag, tagBytes))
        return false;
    const quint32 first = storedAt<quint32>(tag, swapped);
    element.isSmall = (first >> 16) != 0;
    if (element.isSmall) {
        element.type = first & 0xffff;
        element.length = first >> 16;
        std::memcpy(element.smallData, tag + 4, sizeof element.smallData);
        return element.length <= qint64(sizeof element.smallData);
    }
    element.type = first;
    element.length = storedAt<quint32>(tag + 4, swapped);
    return true;
}

bool MatCompressedStream::skipElement()
{
    Element element;
    if (!readElementTag(element))
        return false;
    if (element.isSmall)
        return true;
    char scratch[scratchBytes];
    for (qint64 left = (element.length + 7) / 8 * 8; left > 0; left -= scratchBytes) {
        if (!inflateInto(scratch, std::min(left, scratchBytes)))
            return false;
    }
    return true;
}

// The values of the real part `element`, whose tag has been read; no data
// when they cannot be made.
MatCompressedStream::Values MatCompressedStream::valuesOf(const matvar_t *variable, const Element &element)
{
    Values values;
    if (variable->isComplex || variable->data || variable->rank < 1 || !variable->dims)
        return values;
    qint64 count = 1;
    for (int d = 0; d < variable->rank; ++d) {
        if (variable->dims[d] > size_t(std::numeric_limits<qint64>::max())
            || __builtin_mul_overflow(count, qint64(variable->dims[d]), &count))
            return values;
    }
    withClassElement(variable->class_type, [&](auto value, matio_types valueType) {
        using Value = decltype(value);
        withStoredElement(element.type, [&](auto stored) {
            using Stored = decltype(stored);
            qint64 storedBytes = 0;
            qint64 valueBytes = 0;
            if (__builtin_mul_overflow(count, qint64(sizeof(Stored)), &storedBytes) || storedBytes > element.length
                || __builtin_mul_overflow(count, qint64(sizeof(Value)), &valueBytes))
                return;
            values.data.reset(std::malloc(size_t(std::max<qint64>(valueBytes, 1))));
            auto *data = static_cast<Value *>(values.data.get());
            if (!data)
                return;
            values.type = valueType;
            values.elementSize = int(sizeof(Value));
            values.bytes = size_t(valueBytes);
            if (element.isSmall) {
                convertStoredValues<Value, Stored>(element.smallData, count, swapped, data);
                return;
            }
            if (std::is_same_v<Value, Stored> && !swapped) {
                if (!inflateInto(reinterpret_cast<char *>(data), storedBytes))
                    values.data.reset();
                return;
            }
            char scratch[scratchBytes];
            const qint64 perStep = scratchBytes / qint64(sizeof(Stored));
            for (qint64 done = 0; done < count; done += perStep) {
                const qint64 step = std::min(perStep, count - done);
                if (!inflateInto(scratch, step * qint64(sizeof(Stored)))) {
                    values.data.reset();
                    return;
                }
                convertStoredValues<Value, Stored>(scratch, step, swapped, data + done);
            }
        });
    });
    return values;
}

bool MatCompressedStream::inflateInto(char *target, qint64 count)
{
    while (count > 0) {
        qint64 made = 0;
        if (!inflateStep(target, count, made))
            return false;
        target += made;
        count -= made;
    }
    return true;
}

// One call of inflate into at most `count` bytes at `target`, given more
// input first when it has used up what it had; false once the stream has
// ended or cannot go on.
bool MatCompressedStream::inflateStep(char *target, qint64 count, qint64 &made)
{
    if (state != Z_OK)
        return false;
    if (stream->avail_in == 0 && remaining > 0 && !refill()) {
        state = Z_ERRNO;
        return false;
    }
    const uInt step = uInt(std::min(count, largestStep));
    if (!deflated)
        return copyStep(target, qint64(step), made);
    stream->next_out = reinterpret_cast<Bytef *>(target);
    stream->avail_out = step;
    state = inflate(stream.get(), Z_NO_FLUSH);
    made = qint64(step - stream->avail_out);
    produced += made;
    return true;
}

// inflateStep for stored bytes: the stream ends with the element.
bool MatCompressedStream::copyStep(char *target, qint64 count, qint64 &made)
{
    made = std::min<qint64>(count, stream->avail_in);
    std::memcpy(target, stream->next_in, size_t(made));
    stream->next_in += made;
    stream->avail_in -= uInt(made);
    produced += made;
    if (stream->avail_in == 0 && remaining == 0)
        state = Z_STREAM_END;
    return true;
}

bool MatCompressedStream::refill()
{
    const qint64 part = std::min<qint64>(remaining, input.size());
    if (file.read(input.data(), part) != part)
        return false;
    remaining -= part;
    stream->next_in = reinterpret_cast<Bytef *>(input.data());
    stream->avail_in = uInt(part);
    return true;
}

// Whether the compressed bytes after the stream's end are all zero.
bool MatCompressedStream::restIsPadding()
{
    if (!isZero(reinterpret_cast<const char *>(stream->next_in), stream->avail_in))
        return false;
    while (remaining > 0) {
        const qint64 part = std::min<qint64>(remaining, input.size());
        if (file.read(input.data(), part) != part || !isZero(input.constData(), part))
            return false;
        remaining -= part;
    }
    return true;
}
