/*
 * Reads and writes single fields of the runtime's opaque per-thread block by byte offset, with
 * each offset chosen by pointer width at compile time. Every access copies bytes with memcpy, so
 * the field needs no particular alignment and no runtime struct is declared.
 */
#include "threaddatafields.h"

#include <cstddef>
#include <cstring>

namespace {

// With 8-byte pointers the first offset of each pair applies, and with any other width the second.
constexpr bool wide = sizeof(void *) == 8;
constexpr std::size_t experimentStartTimeOffset = wide ? 170488 : 137888;
constexpr std::size_t requestFlagOffset = wide ? 168296 : 135704;
constexpr std::size_t appliedTagOffset = wide ? 168300 : 135708;
constexpr std::size_t auxRequestFlagOffset = wide ? 168312 : 135720;

template <class T>
T readField(const void *threadData, std::size_t offset)
{
    // The caller must pass a non-null block that reaches past offset plus sizeof(T); nothing here
    // checks it.
    T value;
    std::memcpy(&value, static_cast<const char *>(threadData) + offset, sizeof value);
    return value;
}

template <class T>
void writeField(void *threadData, std::size_t offset, T value)
{
    std::memcpy(static_cast<char *>(threadData) + offset, &value, sizeof value);
}

} // namespace

namespace threaddatafields {

double experimentStartTime(const void *threadData)
{
    return readField<double>(threadData, experimentStartTimeOffset);
}

int requestFlag(const void *threadData)
{
    return readField<int>(threadData, requestFlagOffset);
}

void setRequestFlag(void *threadData, int value)
{
    writeField(threadData, requestFlagOffset, value);
}

unsigned int appliedTag(const void *threadData)
{
    return readField<unsigned int>(threadData, appliedTagOffset);
}

void setAppliedTag(void *threadData, unsigned int tag)
{
    writeField(threadData, appliedTagOffset, tag);
}

void setAuxRequestFlag(void *threadData, int value)
{
    writeField(threadData, auxRequestFlagOffset, value);
}

} // namespace threaddatafields
