#include "matplainarray.h"

#include "matelementtypes.h"
#include "matstoredvalues.h"
#include "unfilleddataset.h"
#include "utf8orlatin1.h"

#include <QString>
#include <QVector>

#include <climits>
#include <vector>

namespace {

const qint64 tagBytes = 8;
const quint32 complexFlag = 0x0800;
const quint32 logicalFlag = 0x0200;

struct Element
{
    quint32 type = 0;
    qint64 length = 0;
    const char *data = nullptr;
    // Where the next element starts, padding passed.
    qint64 next = 0;
};

// The element whose tag starts at `at`, in the small form too; false when
// it does not lie within `length`.
bool elementAt(const char *contents, qint64 at, qint64 length, bool swapped, Element &element)
{
    if (length - at < tagBytes)
        return false;
    const quint32 first = storedAt<quint32>(contents + at, swapped);
    if (first >> 16) {
        element.type = first & 0xffff;
        element.length = first >> 16;
        element.data = contents + at + 4;
        element.next = at + tagBytes;
        return element.length <= 4;
    }
    element.type = first;
    element.length = storedAt<quint32>(contents + at + 4, swapped);
    element.data = contents + at + tagBytes;
    element.next = at + tagBytes + (element.length + 7) / 8 * 8;
    return element.length <= length - at - tagBytes;
}

bool isSwapped(bool bigEndian)
{
    return bigEndian != (Q_BYTE_ORDER == Q_BIG_ENDIAN);
}

// The class of plain array flags, or MAT_C_EMPTY: matio reads flags of
// another form otherwise, or not at all.
matio_classes plainClass(const Element &flags, bool swapped)
{
    if (flags.type != MAT_T_UINT32 || flags.length != 8)
        return MAT_C_EMPTY;
    const quint32 word = storedAt<quint32>(flags.data, swapped);
    const auto kind = matio_classes(word & 0xff);
    if (word & complexFlag)
        return MAT_C_EMPTY;
    return withClassElement(kind, [](auto, matio_types) {}) ? kind : MAT_C_EMPTY;
}

// The extents of a dimensions element, at least two, stored as int32 as matio
// reads them or as uint32 as other readers also take them; none of them 0 or
// past what an int holds.
bool readExtents(const Element &dims, bool swapped, QVector<int> &extents, qint64 &count)
{
    if ((dims.type != MAT_T_INT32 && dims.type != MAT_T_UINT32) || dims.length % 4 != 0 || dims.length < 8)
        return false;
    count = 1;
    for (qint64 at = 0; at < dims.length; at += 4) {
        const qint32 extent = storedAt<qint32>(dims.data + at, swapped);
        if (extent <= 0 || __builtin_mul_overflow(count, qint64(extent), &count) || count > INT_MAX)
            return false;
        extents << extent;
    }
    return true;
}

// The name as matio hands it over: a C string of the name element's bytes.
bool readName(const Element &name, QString &text)
{
    if (name.type != MAT_T_INT8)
        return false;
    const int length = int(qstrnlen(name.data, uint(name.length)));
    if (length == 0)
        return false;
    text = fromUtf8OrLatin1(name.data, length);
    return true;
}

// The real part's values in the class's element type, column-major;
// empty when the part does not hold exactly `count` plain numbers.
template <class Value>
std::vector<Value> classValues(const Element &real, qint64 count, bool swapped)
{
    std::vector<Value> values;
    withStoredElement(real.type, [&](auto stored) {
        using Stored = decltype(stored);
        if (real.length != count * qint64(sizeof(Stored)))
            return;
        values.resize(size_t(count));
        convertStoredValues<Value, Stored>(real.data, count, swapped, values.data());
    });
    return values;
}

} // namespace

bool mayBeMatPlainArray(const char *contents, qint64 length, bool bigEndian)
{
    Element flags;
    const bool swapped = isSwapped(bigEndian);
    return elementAt(contents, 0, length, swapped, flags) && plainClass(flags, swapped) != MAT_C_EMPTY;
}

MatPlainArray readMatPlainArray(const char *contents, qint64 length, bool bigEndian)
{
    MatPlainArray array;
    const bool swapped = isSwapped(bigEndian);
    Element flags;
    Element dims;
    Element nameElement;
    Element real;
    if (!elementAt(contents, 0, length, swapped, flags) || !elementAt(contents, flags.next, length, swapped, dims)
        || !elementAt(contents, dims.next, length, swapped, nameElement)
        || !elementAt(contents, nameElement.next, length, swapped, real))
        return array;
    const matio_classes kind = plainClass(flags, swapped);
    QVector<int> extents;
    qint64 count = 0;
    QString name;
    // Anything after the real part but its padding would be an imaginary
    // part or worse: matio judges that.
    if (kind == MAT_C_EMPTY || !readExtents(dims, swapped, extents, count) || !readName(nameElement, name)
        || length - (real.data - contents) - real.length >= tagBytes)
        return array;
    const QVector<int> shape = matDatasetShape(extents);
    const Dataset::DataType type = matDatasetType(kind);
    if (!Dataset::shapeFits(type, shape))
        return array;
    withClassElement(kind, [&](auto value, matio_types) {
        using Value = decltype(value);
        const std::vector<Value> values = classValues<Value>(real, count, swapped);
        if (values.empty())
            return;
        array.dataset.reset(newUnfilledDataset(name, type, shape));
        copyFromColumnMajor(kind, values.data(), array.dataset->data.data(), shape);
        array.dataset->updateStatistics();
        array.kind = kind;
        array.storedType = matio_types(real.type);
        array.isLogical = storedAt<quint32>(flags.data, swapped) & logicalFlag;
    });
    return array;
}

Dataset::DataType matDatasetType(matio_classes kind)
{
    switch (kind) {
    case MAT_C_DOUBLE:
        return Dataset::Float64;
    case MAT_C_SINGLE:
        return Dataset::Float32;
    default:
        return Dataset::Int32;
    }
}

QVector<int> matDatasetShape(const QVector<int> &extents)
{
    if (extents.size() == 2 && extents[1] == 1)
        return extents[0] == 1 ? QVector<int>() : QVector<int>{extents[0]};
    return extents;
}
