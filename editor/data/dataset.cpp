#include "dataset.h"

#include "attribute.h"
#include "hugepages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The most bytes a QByteArray can hold: its header, its bytes and a
// terminating NUL share one block of at most INT_MAX bytes. Element counts
// and strides stay below it too.
constexpr qint64 maxDataBytes = qint64(std::numeric_limits<int>::max()) - qint64(sizeof(QArrayData)) - 1;

// The caller has checked the shape with Dataset::shapeFits.
QVector<int> rowMajorStrides(const QVector<int> &dims)
{
    QVector<int> strides(dims.size());
    int running = 1;
    for (int d = dims.size() - 1; d >= 0; --d) {
        strides[d] = running;
        running *= dims[d];
    }
    return strides;
}

// Dataset::shapeFits lets extents of any size stand before a zero one:
// their product, which no value needs, must not be formed.
int elementCount(const QVector<int> &dims)
{
    if (dims.contains(0))
        return 0;
    int count = 1;
    for (int extent : dims)
        count *= extent;
    return count;
}

template <class T>
T readElement(const char *bytes, qint64 index)
{
    T element;
    std::memcpy(&element, bytes + index * qint64(sizeof(T)), sizeof(T));
    return element;
}

template <class T>
void writeElement(char *bytes, qint64 index, T element)
{
    std::memcpy(bytes + index * qint64(sizeof(T)), &element, sizeof(T));
}

struct ScanResult
{
    double minimum = 0;
    double maximum = 0;
    bool monotonic = true;
    bool anyFinite = false;
};

// The first element equal to `value`, which is finite: only a zero has two
// encodings that compare equal, and an in-order scan keeps the first it meets.
template <class T>
double firstEqual(const char *bytes, int count, double value)
{
    for (int i = 0; i < count; ++i) {
        const double v = readElement<T>(bytes, i);
        if (v == value)
            return v;
    }
    return value;
}

// Two values at a time, in the compiler's vector registers; comparisons
// give masks of all bits set or clear.
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = long long __attribute__((vector_size(16)));

template <class T>
Lanes loadLanes(const char *bytes, int index)
{
    // One copy of both elements, which the compiler turns into one vector load.
    T pair[2];
    std::memcpy(pair, bytes + qint64(index) * qint64(sizeof(T)), sizeof pair);
    return Lanes{double(pair[0]), double(pair[1])};
}

// Minimum and maximum of the finite values, and whether every value is finite
// and none is below its predecessor. The lanes run without branches on the
// values, which keeps the scan near memory speed; the result is that of an
// in-order scan that keeps the first of equal extremes.
template <class T>
ScanResult scanStatistics(const char *bytes, int count)
{
    constexpr int lanes = 2;
    const double largest = std::numeric_limits<double>::max();
    Lanes low = {largest, largest};
    Lanes high = -low;
    LaneMask finite = {-1, -1};
    LaneMask anyFinite = {0, 0};
    LaneMask ordered = finite;
    auto step = [&](Lanes v, Lanes previous) {
        // A finite value stays itself (-0 turns +0, which the zero look-up
        // below repairs); an infinity turns NaN, which no comparison lets in.
        const Lanes checked = v + (v - v);
        const LaneMask isFinite = checked == checked;
        finite &= isFinite;
        anyFinite |= isFinite;
        low = checked < low ? checked : low;
        high = checked > high ? checked : high;
        ordered &= v >= previous;
    };
    // The first value is its own predecessor; a lone tail value fills both
    // lanes, where it changes no result.
    int i = 0;
    if (count >= lanes) {
        const Lanes first = loadLanes<T>(bytes, 0);
        step(first, Lanes{first[0], first[0]});
        for (i = lanes; i + lanes <= count; i += lanes)
            step(loadLanes<T>(bytes, i), loadLanes<T>(bytes, i - 1));
    }
    for (; i < count; ++i) {
        const double v = readElement<T>(bytes, i);
        const double previous = i == 0 ? v : readElement<T>(bytes, i - 1);
        step(Lanes{v, v}, Lanes{previous, previous});
    }

    ScanResult statistics{low[0], high[0], finite[0] && ordered[0]};
    bool seen = anyFinite[0];
    for (int k = 1; k < lanes; ++k) {
        statistics.minimum = std::min(statistics.minimum, low[k]);
        statistics.maximum = std::max(statistics.maximum, high[k]);
        statistics.monotonic = statistics.monotonic && finite[k] && ordered[k];
        seen = seen || anyFinite[k];
    }
    if (!seen)
        return {0, 0, statistics.monotonic, false};
    if (statistics.minimum == 0)
        statistics.minimum = firstEqual<T>(bytes, count, 0);
    if (statistics.maximum == 0)
        statistics.maximum = firstEqual<T>(bytes, count, 0);
    statistics.anyFinite = true;
    return statistics;
}

// From this many values on, the scan runs in parts on several threads: the
// scan is compute-bound, and a large file's read waits for it.
constexpr int partedScanThreshold = 1 << 20;

// Asked once: the system answers by reading a file, which would cost more
// than the scan of a small dataset.
int scanPartCount()
{
    static const int parts = int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    return parts;
}

// The statistics of consecutive parts joined in order; a tie keeps the earlier
// part's extreme, as an in-order scan would.
template <class T>
ScanResult scanInParts(const char *bytes, int count)
{
    if (count < partedScanThreshold)
        return scanStatistics<T>(bytes, count);
    const int parts = scanPartCount();
    if (parts < 2)
        return scanStatistics<T>(bytes, count);
    const int partLength = count / parts;
    auto partStart = [partLength](int p) { return p * partLength; };
    auto partCount = [&](int p) { return p == parts - 1 ? count - partStart(p) : partLength; };

    std::vector<ScanResult> results(static_cast<size_t>(parts));
    std::vector<std::thread> workers;
    for (int p = 1; p < parts; ++p) {
        workers.emplace_back([&, p] {
            results[size_t(p)] = scanStatistics<T>(bytes + qint64(partStart(p)) * qint64(sizeof(T)), partCount(p));
        });
    }
    results[0] = scanStatistics<T>(bytes, partCount(0));
    for (std::thread &worker : workers)
        worker.join();

    ScanResult joined = results[0];
    for (int p = 1; p < parts; ++p) {
        const ScanResult &part = results[size_t(p)];
        // Two monotonic sides hold only finite values, so the seam compares plain numbers.
        joined.monotonic = joined.monotonic && part.monotonic
            && readElement<T>(bytes, partStart(p)) >= readElement<T>(bytes, partStart(p) - 1);
        if (!part.anyFinite)
            continue;
        if (!joined.anyFinite || part.minimum < joined.minimum)
            joined.minimum = part.minimum;
        if (!joined.anyFinite || part.maximum > joined.maximum)
            joined.maximum = part.maximum;
        joined.anyFinite = true;
    }
    return joined;
}

// Copies `length` elements from one strided run to another.
template <int size>
void copyStridedRun(char *dest, qint64 destStep, const char *source, qint64 sourceStep, int length)
{
    for (int i = 0; i < length; ++i)
        std::memcpy(dest + i * destStep * size, source + i * sourceStep * size, size);
}

} // namespace

Dataset::Dataset(const QString &name, DataType type, const QVector<int> &dims)
    : Object(name)
    , type(type)
    , scales(dims.size(), nullptr)
{
    if (!reshape(dims, false))
        reshape(QVector<int>(dims.size(), 0), false);
    updateStatistics();
}

Dataset::Dataset(const QString &name, DataType type, const QVector<int> &dims, Qt::Initialization)
    : Object(name)
    , type(type)
    , dims(dims)
    , strides(rowMajorStrides(dims))
    , data(elementCount(dims) * elementSize(), Qt::Uninitialized)
    , scales(dims.size(), nullptr)
    , count(elementCount(dims))
{
}

Object *Dataset::clone() const
{
    auto *copy = new Dataset(name, type, dims);
    copy->data = data;
    copy->comment = comment;
    copy->unit = unit;
    copy->displayUnit = displayUnit;
    copy->relativeQuantity = relativeQuantity;
    copy->isScale = isScale;
    copy->scales = scales;
    copy->updateStatistics();
    for (const Attribute *attribute : attributes())
        copy->addChild(attribute->clone());
    return copy;
}

qint32 Dataset::narrowToInt32(double value)
{
    // NaN fails both comparisons; everything that truncates into range passes.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(value);
}

QString Dataset::typeName(DataType type)
{
    switch (type) {
    case Float32:
        return QStringLiteral("Float32");
    case Float64:
        return QStringLiteral("Float64");
    case Int32:
        return QStringLiteral("Int32");
    }
    return QStringLiteral("Type%1").arg(int(type));
}

bool Dataset::shapeFits(DataType type, const QVector<int> &dims)
{
    const qint64 size = type == Float64 ? 8 : 4;
    qint64 running = 1;
    for (int d = dims.size() - 1; d >= 0; --d) {
        if (dims[d] < 0)
            return false;
        running *= dims[d];
        if (running * size > maxDataBytes)
            return false;
    }
    return true;
}

bool Dataset::reshape(const QVector<int> &newDims, bool keep)
{
    if (!shapeFits(type, newDims))
        return false;
    const QVector<int> newStrides = rowMajorStrides(newDims);
    const int newCount = elementCount(newDims);
    const int newBytes = newCount * elementSize();
    // New bytes get huge pages before they are first touched.
    if (keep) {
        QByteArray kept(newBytes, Qt::Uninitialized);
        adviseHugePages(kept.data(), newBytes);
        std::memset(kept.data(), 0, size_t(newBytes));
        copyOverlapInto(kept, newDims, newStrides);
        data = kept;
    } else {
        const int oldBytes = data.size();
        data.resize(newBytes);
        if (newBytes > oldBytes) {
            adviseHugePages(data.data() + oldBytes, newBytes - oldBytes);
            std::memset(data.data() + oldBytes, 0, size_t(newBytes - oldBytes));
        }
    }
    dims = newDims;
    strides = newStrides;
    count = newCount;
    if (keep)
        updateStatistics();
    return true;
}

void Dataset::copyOverlapInto(QByteArray &target, const QVector<int> &targetDims,
                              const QVector<int> &targetStrides) const
{
    // Elements of an unknown type read as 0, which the zeroed target already holds.
    if (type != Float32 && type != Float64 && type != Int32)
        return;
    if (count == 0 || target.isEmpty())
        return;
    const int size = elementSize();
    const int common = std::min(dims.size(), targetDims.size());

    // Coordinates beyond the target's rank are dropped. Of the elements that
    // meet on one target element the last in row-major order wins: the one at
    // the end of every dropped dimension.
    qint64 sourceOffset = 0;
    for (int d = common; d < dims.size(); ++d)
        sourceOffset += qint64(dims[d] - 1) * strides[d];
    const char *source = data.constData();
    char *dest = target.data();
    if (common == 0) {
        std::memcpy(dest, source + sourceOffset * size, size_t(size));
        return;
    }

    QVector<int> extent(common);
    for (int d = 0; d < common; ++d) {
        extent[d] = std::min(dims[d], targetDims[d]);
        if (extent[d] == 0)
            return;
    }
    const int inner = common - 1;
    const qint64 sourceStep = strides[inner];
    const qint64 destStep = targetStrides[inner];
    const int runLength = extent[inner];
    QVector<int> at(inner, 0);
    qint64 destOffset = 0;
    for (;;) {
        char *to = dest + destOffset * size;
        const char *from = source + sourceOffset * size;
        if (sourceStep == 1 && destStep == 1)
            std::memcpy(to, from, size_t(runLength) * size_t(size));
        else if (size == 8)
            copyStridedRun<8>(to, destStep, from, sourceStep, runLength);
        else
            copyStridedRun<4>(to, destStep, from, sourceStep, runLength);

        int d = inner - 1;
        for (; d >= 0; --d) {
            if (++at[d] < extent[d]) {
                sourceOffset += strides[d];
                destOffset += targetStrides[d];
                break;
            }
            at[d] = 0;
            sourceOffset -= qint64(extent[d] - 1) * strides[d];
            destOffset -= qint64(extent[d] - 1) * targetStrides[d];
        }
        if (d < 0)
            return;
    }
}

void Dataset::setDims(const QVector<int> &newDims)
{
    dims = newDims;
    strides = rowMajorStrides(newDims);
}

int Dataset::flatIndex(const QVector<int> &coordinates) const
{
    int index = 0;
    int factor = 1;
    for (int d = dims.size() - 1; d >= 0; --d) {
        index += coordinates[d] * factor;
        factor *= dims[d];
    }
    return index;
}

double Dataset::value(const QVector<int> &coordinates) const
{
    return value(flatIndex(coordinates));
}

double Dataset::value(int index) const
{
    const char *bytes = data.constData();
    switch (type) {
    case Float32:
        return readElement<float>(bytes, index);
    case Float64:
        return readElement<double>(bytes, index);
    case Int32:
        return readElement<qint32>(bytes, index);
    }
    return 0;
}

void Dataset::setValue(const QVector<int> &coordinates, double value)
{
    setValue(flatIndex(coordinates), value);
}

void Dataset::setValue(int index, double value)
{
    storeElement(index, value);
    updateStatistics();
}

void Dataset::storeValue(const QVector<int> &coordinates, double value)
{
    storeElement(flatIndex(coordinates), value);
}

const char *Dataset::elementBytes(const QVector<int> &coordinates) const
{
    return data.constData() + flatIndex(coordinates) * elementSize();
}

void Dataset::storeElementBytes(const QVector<int> &coordinates, const char *bytes)
{
    const int size = elementSize();
    std::memcpy(data.data() + flatIndex(coordinates) * size, bytes, size);
}

void Dataset::storeElement(int index, double value)
{
    switch (type) {
    case Float32:
        writeElement<float>(data.data(), index, static_cast<float>(value));
        break;
    case Float64:
        writeElement<double>(data.data(), index, value);
        break;
    case Int32:
        writeElement<qint32>(data.data(), index, narrowToInt32(value));
        break;
    }
}

bool Dataset::isValidIndex(const QVector<int> &coordinates) const
{
    if (coordinates.size() < dims.size())
        return false;
    for (int d = 0; d < dims.size(); ++d) {
        if (coordinates[d] < 0 || coordinates[d] >= dims[d])
            return false;
    }
    return true;
}

QVector<int> Dataset::indexToCoordinates(int index) const
{
    QVector<int> coordinates(dims.size());
    int rest = index;
    for (int d = 0; d < dims.size(); ++d) {
        coordinates[d] = rest / strides[d];
        rest -= coordinates[d] * strides[d];
    }
    return coordinates;
}

void Dataset::updateStatistics()
{
    setStatistics(computeStatistics());
}

Dataset::Statistics Dataset::computeStatistics() const
{
    ScanResult scan;
    switch (type) {
    case Float32:
        scan = scanInParts<float>(data.constData(), count);
        break;
    case Float64:
        scan = scanInParts<double>(data.constData(), count);
        break;
    case Int32:
        scan = scanInParts<qint32>(data.constData(), count);
        break;
    }
    return {scan.minimum, scan.maximum, scan.monotonic};
}

void Dataset::setStatistics(const Statistics &statistics)
{
    minimum = statistics.minimum;
    maximum = statistics.maximum;
    monotonic = statistics.monotonic;
}

QVector<Dataset *> Dataset::scaleLinks() const
{
    return scales;
}

int Dataset::elementSize() const
{
    return type == Float64 ? 8 : 4;
}
