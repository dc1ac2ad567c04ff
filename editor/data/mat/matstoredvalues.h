#pragma once

#include <QtEndian>
#include <QtGlobal>

#include <matio.h>

#include <cstring>
#include <limits>
#include <type_traits>

// The numbers of a MAT 5 array as its element stores them, and how matio
// turns them into the values of the array's class.

// Calls `use` with a value of the element type matio hands over for `kind`,
// a numeric class the tree reads, and its matio type; false for any other class.
template <class Use>
bool withClassElement(matio_classes kind, Use use)
{
    switch (kind) {
    case MAT_C_DOUBLE:
        use(double(), MAT_T_DOUBLE);
        return true;
    case MAT_C_SINGLE:
        use(float(), MAT_T_SINGLE);
        return true;
    case MAT_C_INT8:
        use(qint8(), MAT_T_INT8);
        return true;
    case MAT_C_UINT8:
        use(quint8(), MAT_T_UINT8);
        return true;
    case MAT_C_INT16:
        use(qint16(), MAT_T_INT16);
        return true;
    case MAT_C_UINT16:
        use(quint16(), MAT_T_UINT16);
        return true;
    case MAT_C_INT32:
        use(qint32(), MAT_T_INT32);
        return true;
    default:
        return false;
    }
}

// Calls `use` with a value of the numeric type the file stores as `type`;
// false for a type that holds no plain numbers.
template <class Use>
bool withStoredElement(quint32 type, Use use)
{
    switch (type) {
    case MAT_T_INT8:
        use(qint8());
        return true;
    case MAT_T_UINT8:
        use(quint8());
        return true;
    case MAT_T_INT16:
        use(qint16());
        return true;
    case MAT_T_UINT16:
        use(quint16());
        return true;
    case MAT_T_INT32:
        use(qint32());
        return true;
    case MAT_T_UINT32:
        use(quint32());
        return true;
    case MAT_T_SINGLE:
        use(float());
        return true;
    case MAT_T_DOUBLE:
        use(double());
        return true;
    case MAT_T_INT64:
        use(qint64());
        return true;
    case MAT_T_UINT64:
        use(quint64());
        return true;
    default:
        return false;
    }
}

template <class Stored>
Stored storedAt(const char *bytes, bool swapped)
{
    using Word = typename QIntegerForSizeof<Stored>::Unsigned;
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    if (swapped)
        word = qbswap(word);
    Stored stored;
    std::memcpy(&stored, &word, sizeof stored);
    return stored;
}

// The stored value as the class holds it, as matio's build casts it: a
// floating-point value becomes a 32-bit integer, truncated, or the lowest
// one where that cannot hold it and for NaN, which then wraps into the
// class; 300.7 gives 44 as int8. Integers wrap.
template <class Value, class Stored>
Value classValue(Stored stored)
{
    if constexpr (std::is_integral_v<Value> && std::is_floating_point_v<Stored>) {
        static_assert(sizeof(Value) <= sizeof(qint32), "wider classes are not read");
        const double value = double(stored);
        const bool fits = value > -2147483649.0 && value < 2147483648.0;
        return static_cast<Value>(fits ? qint32(value) : std::numeric_limits<qint32>::lowest());
    } else {
        return static_cast<Value>(stored);
    }
}

template <class Value, class Stored>
void convertStoredValues(const char *bytes, qint64 count, bool swapped, Value *values)
{
    for (qint64 i = 0; i < count; ++i)
        values[i] = classValue<Value>(storedAt<Stored>(bytes + i * qint64(sizeof(Stored)), swapped));
}
