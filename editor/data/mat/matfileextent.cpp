#include "matfileextent.h"

#include "matplainarray.h"
#include "matsavedform.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {

// MAT 5: a 128-byte header whose last four bytes are the version and the
// 16-bit word 'MI' in the writer's byte order.
const qint64 mat5HeaderBytes = 128;
const qint64 versionOffset = 124;
const qint64 tagBytes = 8;
const quint16 mat5Version = 0x0100;
const quint16 mat73Version = 0x0200;

// MAT 5 data and array types.
const quint32 miInt8 = 1;
const quint32 miUint32 = 6;
const quint32 miMatrix = 14;
const quint32 miCompressed = 15;
const quint32 mxCellClass = 1;
const quint32 mxStructClass = 2;
const quint32 mxObjectClass = 3;
const quint32 mxCharClass = 4;
const quint32 mxSparseClass = 5;
const quint32 mxUint64Class = 15;
const quint32 complexFlag = 0x0800;

// Of a compressed variable, this much is inflated to check its header; what
// lies beyond is left to matio.
const int inflatedWindow = 1 << 20;
// Deflate makes at most this many bytes of one compressed byte.
const qint64 deflateRatioLimit = 1032;

// The contents of arrays up to this size are kept for their datasets, as
// long as all that are kept stay within the budget.
const qint64 keptArrayBytes = qint64(1) << 20;
const qint64 keptArraysBudget = qint64(64) << 20;

// MAT 4: five 32-bit words (type code, rows, columns, imaginary flag, name
// length), the name, then the real and imaginary parts.
const qint64 mat4HeaderBytes = 20;

// Worst last: an array holding more values than its extents take is passed
// over alone; one whose values the file cuts short is read without them; a
// header that asks for more than there is ends what matio may read.
enum class Fit { Whole, ValuesBeyondExtents, DataCut, HeaderCut };

Fit worse(Fit a, Fit b)
{
    return std::max(a, b);
}

class MappedFile
{
public:
    explicit MappedFile(const QString &path)
        : file(path)
    {
        if (!file.open(QIODevice::ReadOnly))
            return;
        size = file.size();
        if (size > 0)
            bytes = file.map(0, size);
    }
    ~MappedFile()
    {
        if (bytes)
            file.unmap(const_cast<uchar *>(bytes));
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    QFile file;
    qint64 size = 0;
    const uchar *bytes = nullptr;
};

quint32 word(const uchar *at, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
}

// The bytes one stored element of a MAT 5 data type takes; 0 for a type
// that holds no plain numbers.
qint64 storedElementBytes(quint32 type)
{
    switch (type) {
    case 1: // int8
    case 2: // uint8
    case 16: // utf8
        return 1;
    case 3: // int16
    case 4: // uint16
    case 17: // utf16
        return 2;
    case 5: // int32
    case 6: // uint32
    case 7: // single
    case 18: // utf32
        return 4;
    case 9: // double
    case 12: // int64
    case 13: // uint64
        return 8;
    default:
        return 0;
    }
}

// a * b, or false when it passes `limit`.
bool multiplyWithin(qint64 a, qint64 b, qint64 limit, qint64 &product)
{
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product))
        return false;
    return product <= limit;
}

// An array's name as its header holds it.
struct ArrayName
{
    // Empty when the header does not hold the name whole.
    QString text;
    // False for a name element of another type than int8, from which matio reads no name.
    bool readable = true;
    // The extents when the header stores them as unsigned 32-bit integers.
    QVector<quint32> unsignedExtents;
    quint32 arrayClass = 0;
    bool complex = false;
    // Of a numeric array: the data type its values are stored in, 0 where
    // the header does not hold it.
    quint32 storedType = 0;
};

// Checks MAT 5 elements against the bytes that hold them.
class Mat5Checker
{
public:
    // `available` bytes can be read; sizes are checked against the ends the
    // callers give, which may lie beyond.
    Mat5Checker(const uchar *bytes, qint64 available, bool bigEndian)
        : bytes(bytes)
        , available(available)
        , bigEndian(bigEndian)
    {
    }

    // Whether a check needed bytes beyond those available: its result then
    // says nothing.
    bool passedWindow() const { return beyond; }

    struct Element
    {
        quint32 type = 0;
        qint64 length = 0;
        qint64 data = 0;
        qint64 next = 0;
    };

    // The element whose tag starts at `at`, in the small form too; false
    // when its tag or its data pass `end`, or when the tag or, with
    // `readsData`, the data lie beyond the available bytes.
    bool element(qint64 at, qint64 end, Element &e, bool readsData = false) const
    {
        if (end - at < tagBytes)
            return false;
        if (available - at < tagBytes)
            return passWindow();
        const quint32 first = word(bytes + at, bigEndian);
        if (first >> 16) {
            e.type = first & 0xffff;
            e.length = first >> 16;
            e.data = at + 4;
            e.next = at + tagBytes;
            return e.length <= 4;
        }
        e.type = first;
        e.length = word(bytes + at + 4, bigEndian);
        e.data = at + tagBytes;
        e.next = e.data + (e.length + 7) / 8 * 8;
        if (e.length > end - e.data)
            return false;
        return !readsData || e.length <= available - e.data || passWindow();
    }

    // The array whose data run from `start` to `end`, its nested arrays
    // included; `name` gets its name as the header holds it.
    Fit matrix(qint64 start, qint64 end, int depth, ArrayName *name = nullptr) const
    {
        if (start == end)
            return Fit::Whole;
        Element flags;
        Element dims;
        Element nameElement;
        // matio takes the array flags to be two words, whatever their tag says.
        if (!element(start, end, flags, true) || flags.length != 8 || !element(flags.next, end, dims, true)
            || !element(dims.next, end, nameElement, true))
            return Fit::HeaderCut;
        if (name && nameElement.type == miInt8)
            name->text = QString::fromUtf8(reinterpret_cast<const char *>(bytes + nameElement.data),
                                           int(nameElement.length));
        if (name)
            name->readable = nameElement.type == miInt8 || nameElement.length == 0;
        const quint32 flagWord = word(bytes + flags.data, bigEndian);
        const quint32 arrayClass = flagWord & 0xff;
        if (name) {
            name->arrayClass = arrayClass;
            name->complex = flagWord & complexFlag;
        }
        qint64 count = 1;
        for (qint64 at = dims.data; at + 4 <= dims.data + dims.length; at += 4) {
            if (!multiplyWithin(count, qint32(word(bytes + at, bigEndian)), INT64_MAX, count))
                return Fit::HeaderCut;
            if (name && dims.type == miUint32)
                name->unsignedExtents << word(bytes + at, bigEndian);
        }
        qint64 at = std::min(nameElement.next, end);
        switch (arrayClass) {
        case mxCellClass:
            return members(at, end, count, depth);
        case mxStructClass: {
            // matio takes the field-name length from the second word of its
            // element, whatever the form of the element's tag.
            Element names;
            if (end - at < tagBytes)
                return Fit::HeaderCut;
            if (available - at < tagBytes) {
                passWindow();
                return Fit::HeaderCut;
            }
            if (!element(at + tagBytes, end, names, true))
                return Fit::HeaderCut;
            const qint64 fieldNameBytes = word(bytes + at + 4, bigEndian);
            const qint64 fieldCount = fieldNameBytes > 0 ? names.length / fieldNameBytes : 0;
            qint64 memberCount = 0;
            if (!multiplyWithin(count, fieldCount, end - start, memberCount))
                return Fit::HeaderCut;
            return members(std::min(names.next, end), end, memberCount, depth);
        }
        case mxObjectClass:
        case mxSparseClass:
            return Fit::Whole;
        default:
            break;
        }
        if (arrayClass != mxCharClass && (arrayClass < 6 || arrayClass > mxUint64Class))
            return Fit::Whole;
        Element stored;
        if (name && arrayClass != mxCharClass && element(at, end, stored))
            name->storedType = stored.type;
        // A character's bytes depend on the character.
        const bool exact = arrayClass != mxCharClass;
        Fit fit = values(at, end, count, exact);
        if (flagWord & complexFlag) {
            Element real;
            fit = worse(fit, element(at, end, real) ? values(std::min(real.next, end), end, count, exact)
                                                    : Fit::DataCut);
        }
        return fit;
    }

private:
    // `count` arrays one after the other, each at least a tag.
    Fit members(qint64 at, qint64 end, qint64 count, int depth) const
    {
        qint64 tags = 0;
        if (depth >= matNestingLimit || !multiplyWithin(count, tagBytes, end - at, tags))
            return Fit::HeaderCut;
        Fit fit = Fit::Whole;
        for (qint64 m = 0; m < count; ++m) {
            Element member;
            if (!element(at, end, member) || member.type != miMatrix)
                return Fit::HeaderCut;
            fit = worse(fit, matrix(member.data, member.data + member.length, depth + 1));
            if (fit == Fit::HeaderCut)
                return fit;
            at = std::min(member.next, end);
        }
        return fit;
    }

    // One part of the values of `count` elements, which with `exact` are all it holds.
    Fit values(qint64 at, qint64 end, qint64 count, bool exact) const
    {
        if (count == 0)
            return Fit::Whole;
        Element part;
        if (!element(at, end, part))
            return Fit::DataCut;
        const qint64 elementBytes = storedElementBytes(part.type);
        qint64 needed = 0;
        if (elementBytes == 0 || !multiplyWithin(count, elementBytes, part.length, needed))
            return Fit::DataCut;
        return exact && needed < part.length ? Fit::ValuesBeyondExtents : Fit::Whole;
    }

    bool passWindow() const
    {
        beyond = true;
        return false;
    }

    const uchar *bytes;
    qint64 available;
    bool bigEndian;
    mutable bool beyond = false;
};

bool isPadding(const uchar *bytes, qint64 count)
{
    return std::all_of(bytes, bytes + count, [](uchar byte) { return byte == 0; });
}

// The first bytes of a compressed variable, as far as they inflate.
struct InflatedWindow
{
    QByteArray bytes;
    // The stream's compressed bytes that inflated to them.
    qint64 used = 0;
    bool streamEnded = false;
    // inflate refused the stream: it is damaged, whatever inflated before.
    bool failed = false;
};

InflatedWindow inflateWindow(const uchar *compressed, qint64 length)
{
    InflatedWindow window;
    window.bytes = QByteArray(inflatedWindow, Qt::Uninitialized);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw std::bad_alloc();
    stream.next_in = const_cast<uchar *>(compressed);
    stream.avail_in = uInt(std::min<qint64>(length, qint64(1) << 30));
    stream.next_out = reinterpret_cast<Bytef *>(window.bytes.data());
    stream.avail_out = uInt(window.bytes.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const qint64 produced = qint64(window.bytes.size()) - qint64(stream.avail_out);
    window.used = qint64(stream.next_in - compressed);
    inflateEnd(&stream);
    window.bytes.truncate(int(produced));
    window.streamEnded = result == Z_STREAM_END;
    window.failed = result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR;
    return window;
}

// A compressed variable: its inflated array, whose sizes cannot pass what
// its compressed bytes can inflate to. `data` gets the length its element's
// tag gives the stream and, when the stream ends among the first bytes or
// is refused there, whether it is whole: one stream of that length followed
// by nothing but padding. A stream that inflates to no array tag, or is
// refused, is damaged.
Fit checkCompressed(const uchar *compressed, qint64 length, bool bigEndian, ArrayName *name,
                    MatFileExtent::CompressedData &data, QByteArray &contents)
{
    const InflatedWindow window = inflateWindow(compressed, length);
    const auto *bytes = reinterpret_cast<const uchar *>(window.bytes.constData());
    const qint64 produced = window.bytes.size();
    const bool isArray = produced >= tagBytes && word(bytes, bigEndian) == miMatrix;
    if (isArray)
        data.inflatedLength = tagBytes + qint64(word(bytes + 4, bigEndian));
    if (!isArray || window.failed)
        data.inflation = MatFileExtent::Inflation::Damaged;
    else if (window.streamEnded)
        data.inflation = produced == data.inflatedLength && isPadding(compressed + window.used, length - window.used)
            ? MatFileExtent::Inflation::Whole
            : MatFileExtent::Inflation::Damaged;
    // The name, where the bytes that inflated hold it, names a damaged variable too.
    if (!isArray)
        return Fit::Whole;
    const Mat5Checker checker(bytes, produced, bigEndian);
    const qint64 end = tagBytes + std::min<qint64>(word(bytes + 4, bigEndian), length * deflateRatioLimit);
    const Fit fit = checker.matrix(tagBytes, end, 0, name);
    if (checker.passedWindow())
        return Fit::Whole;
    if (fit == Fit::Whole && data.inflation == MatFileExtent::Inflation::Whole && produced <= keptArrayBytes
        && mayBeMatPlainArray(window.bytes.constData() + tagBytes, produced - tagBytes, bigEndian))
        contents = window.bytes.mid(int(tagBytes));
    return fit;
}

// Keeps the contents of an array whose dataset may be made from them.
void keepArray(MatFileExtent &extent, const MatFileExtent::Variable &variable, const QByteArray &contents,
               qint64 &kept)
{
    if (contents.isEmpty() || kept + contents.size() > keptArraysBudget)
        return;
    kept += contents.size();
    extent.arrays << MatFileExtent::ArrayContents{variable, contents};
}

// The walk over the elements of a MAT 5 file: each is judged before matio is
// handed it. An element whose length cannot be trusted ends the walk; one
// whose contents are faulty is passed over by its length.
MatFileExtent checkMat5(const uchar *bytes, qint64 size, bool bigEndian)
{
    MatFileExtent extent;
    extent.bigEndian = bigEndian;
    const Mat5Checker checker(bytes, size, bigEndian);
    qint64 kept = 0;
    qint64 index = 0;
    for (qint64 offset = mat5HeaderBytes; offset + tagBytes <= size; ++index) {
        const quint32 type = word(bytes + offset, bigEndian);
        const qint64 length = word(bytes + offset + 4, bigEndian);
        const qint64 start = offset + tagBytes;
        extent.starts << offset;
        ArrayName name;
        if (length == 0 || length > size - start) {
            if (type == miMatrix)
                checker.matrix(start, size, 0, &name);
            extent.readableCount = index;
            extent.unreadable = MatFileExtent::Variable{index, offset, name.text};
            extent.stop = MatFileExtent::Stop::UntrustedLength;
            break;
        }
        const qint64 end = start + length;
        MatFileExtent::CompressedData compressed;
        QByteArray contents;
        Fit fit = Fit::Whole;
        if (type == miMatrix)
            fit = checker.matrix(start, end, 0, &name);
        else if (type == miCompressed)
            fit = checkCompressed(bytes + start, length, bigEndian, &name, compressed, contents);
        if (type == miMatrix && fit == Fit::Whole && length <= keptArrayBytes
            && mayBeMatPlainArray(reinterpret_cast<const char *>(bytes + start), length, bigEndian))
            contents = QByteArray(reinterpret_cast<const char *>(bytes + start), int(length));
        const MatFileExtent::Variable variable{index, offset, name.text};
        offset = end;
        if (type != miMatrix && type != miCompressed) {
            extent.skipped << MatFileExtent::SkippedElement{variable, MatFileExtent::Fault::NoArray};
            continue;
        }
        if (type == miCompressed
            && (compressed.inflation == MatFileExtent::Inflation::Damaged || fit == Fit::HeaderCut)) {
            extent.skipped << MatFileExtent::SkippedElement{variable, MatFileExtent::Fault::DamagedStream};
            continue;
        }
        if (fit == Fit::ValuesBeyondExtents) {
            extent.skipped << MatFileExtent::SkippedElement{variable, MatFileExtent::Fault::ValuesBeyondExtents};
            continue;
        }
        if (fit == Fit::HeaderCut) {
            extent.readableCount = index;
            extent.unreadable = variable;
            break;
        }
        if (fit == Fit::DataCut)
            extent.cut << variable;
        else if (type == miCompressed) {
            compressed.variable = variable;
            compressed.start = start;
            compressed.length = length;
            extent.compressed << compressed;
        } else if (!name.unsignedExtents.isEmpty()) {
            const qint64 stored = tagBytes + length;
            extent.compressed << MatFileExtent::CompressedData{variable, variable.offset, stored, stored,
                                                               MatFileExtent::Inflation::Unfinished, false};
        }
        if (!name.readable)
            extent.unreadableNames << variable;
        if (!name.unsignedExtents.isEmpty())
            extent.unsignedExtents << MatFileExtent::UnsignedExtents{variable, name.unsignedExtents,
                                                                     name.arrayClass, name.complex};
        if (name.storedType != 0 && name.storedType != quint32(classOwnType(matio_classes(name.arrayClass))))
            extent.otherwiseStored << MatFileExtent::StoredType{index, matio_types(name.storedType)};
        if (fit == Fit::Whole)
            keepArray(extent, variable, contents, kept);
    }
    return extent;
}

qint64 mat4ElementBytes(int precision)
{
    static const qint64 sizes[] = {8, 4, 4, 2, 2, 1};
    return sizes[precision];
}

matio_types mat4StoredType(int precision)
{
    static const matio_types types[] = {MAT_T_DOUBLE, MAT_T_SINGLE, MAT_T_INT32,
                                        MAT_T_INT16,  MAT_T_UINT16, MAT_T_UINT8};
    return types[precision];
}

MatFileExtent checkMat4(const uchar *bytes, qint64 size)
{
    MatFileExtent extent;
    qint64 index = 0;
    for (qint64 offset = 0; size - offset >= mat4HeaderBytes; ++index) {
        // The type code, read in either byte order, says which one the file uses.
        qint32 code = qint32(qFromLittleEndian<quint32>(bytes + offset));
        if (code < 0 || code > 4052)
            code = qint32(qFromBigEndian<quint32>(bytes + offset));
        const int machine = code / 1000;
        const int precision = code % 100 / 10;
        const int kind = code % 10;
        if (code < 0 || machine > 1 || code % 1000 / 100 != 0 || precision > 5 || kind > 2)
            break;
        const bool bigEndian = machine == 1;
        const qint32 rows = qint32(word(bytes + offset + 4, bigEndian));
        const qint32 columns = qint32(word(bytes + offset + 8, bigEndian));
        const bool complex = word(bytes + offset + 12, bigEndian) != 0;
        const qint32 nameLength = qint32(word(bytes + offset + 16, bigEndian));
        // matio stops at such a header before it allocates anything.
        if (nameLength < 1 || (complex && kind == 1))
            break;
        const qint64 nameStart = offset + mat4HeaderBytes;
        MatFileExtent::Variable variable{index, offset, QString()};
        if (nameLength <= size - nameStart)
            variable.name = QString::fromUtf8(reinterpret_cast<const char *>(bytes + nameStart),
                                              int(qstrnlen(reinterpret_cast<const char *>(bytes + nameStart),
                                                           uint(nameLength))));
        qint64 dataBytes = 0;
        if (nameLength > size - nameStart || rows < 0 || columns < 0
            || !multiplyWithin(qint64(rows) * columns, mat4ElementBytes(precision) * (complex ? 2 : 1), INT64_MAX,
                               dataBytes)) {
            extent.readableCount = index;
            extent.unreadable = variable;
            return extent;
        }
        // Numbers of any precision are of the class double.
        if (kind == 0 && precision != 0)
            extent.otherwiseStored << MatFileExtent::StoredType{index, mat4StoredType(precision)};
        const qint64 dataStart = nameStart + nameLength;
        if (dataBytes > size - dataStart) {
            // The file ends inside this variable's data.
            extent.cut << variable;
            extent.readableCount = index + 1;
            return extent;
        }
        offset = dataStart + dataBytes;
    }
    return extent;
}

qint64 indexOf(const MatFileExtent::Variable &variable)
{
    return variable.index;
}

qint64 indexOf(const MatFileExtent::CompressedData &data)
{
    return data.variable.index;
}

qint64 indexOf(const MatFileExtent::SkippedElement &element)
{
    return element.variable.index;
}

qint64 indexOf(const MatFileExtent::UnsignedExtents &extents)
{
    return extents.variable.index;
}

qint64 indexOf(const MatFileExtent::ArrayContents &array)
{
    return array.variable.index;
}

qint64 indexOf(const MatFileExtent::StoredType &stored)
{
    return stored.index;
}

// The entry for the variable at `index` of `entries`, which are in file
// order, so ordered by index: a file of many such variables is not searched
// once per variable.
template <class Entry>
const Entry *variableAt(const QVector<Entry> &entries, qint64 index)
{
    const auto at = std::lower_bound(entries.begin(), entries.end(), index,
                                     [](const Entry &e, qint64 i) { return indexOf(e) < i; });
    return at == entries.end() || indexOf(*at) != index ? nullptr : &*at;
}

} // namespace

bool MatFileExtent::dataFits(qint64 index) const
{
    return !variableAt(cut, index);
}

const MatFileExtent::CompressedData *MatFileExtent::compressedData(qint64 index) const
{
    return variableAt(compressed, index);
}

matio_types MatFileExtent::storedTypeOf(qint64 index) const
{
    const StoredType *stored = variableAt(otherwiseStored, index);
    return stored ? stored->type : MAT_T_UNKNOWN;
}

const MatFileExtent::Variable *MatFileExtent::withUnreadableName(qint64 index) const
{
    return variableAt(unreadableNames, index);
}

const MatFileExtent::SkippedElement *MatFileExtent::skippedElement(qint64 index) const
{
    return variableAt(skipped, index);
}

const MatFileExtent::UnsignedExtents *MatFileExtent::storedUnsignedExtents(qint64 index) const
{
    return variableAt(unsignedExtents, index);
}

const MatFileExtent::ArrayContents *MatFileExtent::arrayContents(qint64 index) const
{
    return variableAt(arrays, index);
}

bool MatFileExtent::isCut(const QString &name) const
{
    return std::any_of(cut.begin(), cut.end(), [&name](const Variable &v) { return v.name == name; });
}

MatFileExtent matFileExtent(const QString &path)
{
    const MappedFile file(path);
    if (!file.bytes)
        return MatFileExtent();
    const uchar *bytes = file.bytes;
    if (file.size >= mat5HeaderBytes) {
        const uchar *marks = bytes + versionOffset;
        // The version is a 16-bit word in the writer's byte order, 'MI' too.
        const bool bigEndian = marks[2] == 'M' && marks[3] == 'I';
        const bool littleEndian = marks[2] == 'I' && marks[3] == 'M';
        const quint16 version = bigEndian ? qFromBigEndian<quint16>(marks) : qFromLittleEndian<quint16>(marks);
        if ((bigEndian || littleEndian) && version == mat5Version)
            return checkMat5(bytes, file.size, bigEndian);
        if ((bigEndian || littleEndian) && version == mat73Version)
            return MatFileExtent();
    }
    return checkMat4(bytes, file.size);
}
