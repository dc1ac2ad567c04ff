/*
 * Tests the Dataset class: row-major shapes and their size limits, how setValue narrows doubles to
 * each element type, the minimum, maximum and monotonic statistics, reshape with and without
 * keeping coordinates, setDims, coordinate and flat-index conversion, and clone. Helpers at the
 * top read every element as a double in flat order, fill a dataset through setValue, and compare
 * vectors with NaN equal to NaN. scanInOrder defines the statistics one value at a time. The
 * random and large-data tests compare updateStatistics against it after values go in through
 * storeValue.
 */
#include "attribute.h"
#include "caselabel.h"
#include "dataset.h"
#include "group.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
// An Int32 element reads back as this value after a NaN, infinite or out-of-range double is
// stored, as the narrowing cases below show.
const double int32Min = -2147483648.0;

// Reads by flat index, so the order follows the row-major strides; an empty dataset gives an empty
// vector.
QVector<double> valuesOf(const Dataset &dataset)
{
    QVector<double> values;
    for (int i = 0; i < dataset.count; ++i)
        values << dataset.value(i);
    return values;
}

void fill(Dataset &dataset, const QVector<double> &values)
{
    // ASSERT_EQ in a void helper returns only from fill, not from the calling test, so a size
    // mismatch stops the filling while the test goes on.
    ASSERT_EQ(dataset.count, values.size());
    for (int i = 0; i < values.size(); ++i)
        dataset.setValue(i, values[i]);
}

// Compares NaN as equal to NaN.
void expectSameValues(const QVector<double> &actual, const QVector<double> &expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(actual);
    for (int i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << "element " << i;
        else
            EXPECT_EQ(actual[i], expected[i]) << "element " << i;
    }
}

TEST(DatasetShape, ConstructorSetsRowMajorLayoutAndZeroes)
{
    struct Row
    {
        QVector<int> dims;
        QVector<int> strides;
        int count;
    };
    // Each stride is the product of the extents after it: {2, 3, 4} gives 3*4 = 12, 4, 1 and count
    // 24. A zero extent makes the count 0, yet earlier strides still multiply later extents: {0,
    // 7, 2} gives {14, 2, 1}. Empty dims is a scalar of one element.
    const Row rows[] = {
        {{}, {}, 1},
        {{5}, {1}, 5},
        {{2, 3}, {3, 1}, 6},
        {{2, 3, 4}, {12, 4, 1}, 24},
        {{3, 0}, {0, 1}, 0},
        {{0, 7, 2}, {14, 2, 1}, 0},
    };
    for (const Row &row : rows) {
        for (Dataset::DataType type : {Dataset::Float32, Dataset::Float64, Dataset::Int32}) {
            Dataset dataset(QStringLiteral("d"), type, row.dims);
            EXPECT_EQ(dataset.dims, row.dims);
            EXPECT_EQ(dataset.strides, row.strides);
            EXPECT_EQ(dataset.count, row.count);
            // Float64 takes 8 bytes an element; Float32 and Int32 take 4.
            EXPECT_EQ(dataset.data.size(), row.count * (type == Dataset::Float64 ? 8 : 4));
            EXPECT_EQ(dataset.data.count('\0'), dataset.data.size());
            // One scale slot per dimension, each null.
            EXPECT_EQ(dataset.scales, QVector<Dataset *>(row.dims.size(), nullptr));
            // An all-zero or empty dataset has range 0..0 and counts as monotonic.
            EXPECT_EQ(dataset.minimum, 0);
            EXPECT_EQ(dataset.maximum, 0);
            EXPECT_TRUE(dataset.monotonic);
        }
    }
}

TEST(DatasetShape, ScalarReadsElementZero)
{
    // With no dims the single element is reached by empty coordinates or by flat index 0.
    Dataset scalar(QStringLiteral("s"), Dataset::Float64, {});
    scalar.setValue(QVector<int>(), 4.5);
    EXPECT_EQ(scalar.value(QVector<int>()), 4.5);
    EXPECT_EQ(scalar.value(0), 4.5);
    EXPECT_TRUE(scalar.isValidIndex({}));
}

TEST(DatasetShape, LimitsRefuseInsteadOfWrapping)
{
    struct Row
    {
        Dataset::DataType type;
        QVector<int> dims;
        bool fits;
    };
    // Worked bytes: 536870905 * 4 = 2147483620 and 268435452 * 8 = 2147483616 fit, while 536870906
    // * 4 and 268435453 * 8 both come to 2147483624 and are refused. {100000, 100000, 0} fits
    // because its count and first stride are 0, but {0, 100000, 100000} needs a first stride of
    // 10^10. Negative extents never fit.
    const Row rows[] = {
        {Dataset::Float32, {-1}, false},
        {Dataset::Float32, {3, -2}, false},
        {Dataset::Float32, {536870905}, true},  // the most bytes a byte array holds, less 2
        {Dataset::Float32, {536870906}, false},  // 2 bytes more than a byte array holds
        {Dataset::Float32, {536870911}, false},  // 2^31 - 4 bytes
        {Dataset::Int32, {65536, 32768}, false},  // 2^31 elements would wrap the count
        {Dataset::Float64, {268435452}, true},
        {Dataset::Float64, {268435453}, false},
        {Dataset::Float64, {0, 100000, 100000}, false},  // the first stride would not fit
        {Dataset::Float64, {100000, 100000, 0}, true},
        {Dataset::Float64, {2147483647, 2147483647, 2147483647, 2147483647}, false},
        {Dataset::Float64, {}, true},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Dataset::shapeFits(row.type, row.dims), row.fits) << testing::PrintToString(row.dims);

    // The largest shape that fits is one a dataset can really hold.
    const Dataset largest(QStringLiteral("l"), Dataset::Float32, {536870905}, Qt::Uninitialized);
    EXPECT_EQ(largest.data.size(), 536870905 * 4);

    // 65536 * 65536 is 2^32 elements; the refused shape keeps its rank but every extent becomes 0,
    // so nothing is allocated.
    Dataset refused(QStringLiteral("r"), Dataset::Float32, {65536, 65536});
    EXPECT_EQ(refused.dims, (QVector<int>{0, 0}));
    EXPECT_EQ(refused.count, 0);
    EXPECT_TRUE(refused.data.isEmpty());

    Dataset kept(QStringLiteral("k"), Dataset::Int32, {2});
    fill(kept, {7, 8});
    // A refused reshape returns false, with keep or without, and leaves dims and values as they
    // were.
    EXPECT_FALSE(kept.reshape({65536, 65536}, true));
    EXPECT_FALSE(kept.reshape({-4}, false));
    EXPECT_EQ(kept.dims, (QVector<int>{2}));
    expectSameValues(valuesOf(kept), {7, 8});
}

// One element of the given type is written with stored and must read back as readBack.
struct NarrowingCase
{
    const char *label;
    Dataset::DataType type;
    double stored;
    double readBack;
};

class Narrowing : public testing::TestWithParam<NarrowingCase>
{
};

TEST_P(Narrowing, StoresTheElementTypeAndWidensExactly)
{
    Dataset dataset(QStringLiteral("n"), GetParam().type, {1});
    dataset.setValue(0, GetParam().stored);
    expectSameValues({dataset.value(0)}, {GetParam().readBack});
}

// Int32 truncates toward zero, so -2147483648.9 becomes -2147483648, which is in range. A NaN, an
// infinity or a value outside [-2^31, 2^31) after truncation reads as -2^31. Float32 rounds 0.1 to
// the nearest float and overflows 1e39 to infinity.
const NarrowingCase narrowingCases[] = {
    {"Int32TruncatesPositive", Dataset::Int32, 2.9, 2},
    {"Int32TruncatesNegative", Dataset::Int32, -2.9, -2},
    {"Int32NaN", Dataset::Int32, nan, int32Min},
    {"Int32TooLarge", Dataset::Int32, 3e9, int32Min},
    {"Int32TooSmall", Dataset::Int32, -3e9, int32Min},
    {"Int32Infinity", Dataset::Int32, inf, int32Min},
    {"Int32LargestTruncates", Dataset::Int32, 2147483647.9, 2147483647},
    {"Int32FirstOutOfRange", Dataset::Int32, 2147483648.0, int32Min},
    {"Int32SmallestTruncates", Dataset::Int32, -2147483648.9, int32Min},
    {"Int32BelowSmallest", Dataset::Int32, -2147483649.0, int32Min},
    {"Float32RoundsToNearest", Dataset::Float32, 0.1, 0.10000000149011612},
    {"Float32Overflow", Dataset::Float32, 1e39, inf},
    {"Float32NaN", Dataset::Float32, nan, nan},
    {"Float64Unchanged", Dataset::Float64, 0.1, 0.1},
    {"Float64Infinity", Dataset::Float64, -inf, -inf},
};

INSTANTIATE_TEST_SUITE_P(Cases, Narrowing, testing::ValuesIn(narrowingCases), CaseLabel());

TEST(Narrowing, UnknownTypeReadsZeroAndStoresNothing)
{
    Dataset dataset(QStringLiteral("u"), static_cast<Dataset::DataType>(7), {2});
    EXPECT_EQ(dataset.elementSize(), 4);
    // Known non-zero bytes, so any write by setValue would show as a change.
    dataset.data = QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    dataset.setValue(0, 5);
    EXPECT_EQ(dataset.data, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_EQ(dataset.value(1), 0);
    // Reshape with keep still resizes the buffer, to 3 * 4 zero bytes.
    EXPECT_TRUE(dataset.reshape({3}, true));
    EXPECT_EQ(dataset.data, QByteArray(12, '\0'));
}

struct StatisticsCase
{
    const char *label;
    Dataset::DataType type;
    QVector<double> values;
    double minimum;
    double maximum;
    bool monotonic;
};

class Statistics : public testing::TestWithParam<StatisticsCase>
{
};

TEST_P(Statistics, FiniteRangeAndNonDecreasingOrder)
{
    const StatisticsCase &row = GetParam();
    // A one-dimensional dataset whose length is the number of values, filled through setValue
    // before the statistics are read.
    Dataset dataset(QStringLiteral("s"), row.type, {row.values.size()});
    fill(dataset, row.values);
    EXPECT_EQ(dataset.minimum, row.minimum);
    EXPECT_EQ(dataset.maximum, row.maximum);
    // EXPECT_EQ counts -0.0 equal to 0.0, so the sign bits are compared separately to tell which
    // zero became an extreme.
    EXPECT_EQ(std::signbit(dataset.minimum), std::signbit(row.minimum));
    EXPECT_EQ(std::signbit(dataset.maximum), std::signbit(row.maximum));
    EXPECT_EQ(dataset.monotonic, row.monotonic);
}

// The range uses only finite values and is 0..0 when there are none; any NaN or infinity makes
// monotonic false, while equal neighbours keep it true. Among equal zeros the first seen wins:
// {0.0, -0.0, 1} keeps +0.0 as the minimum. An Int32 NaN is stored as -2^31, which is finite, so
// it becomes the minimum and breaks the rise.
const StatisticsCase statisticsCases[] = {
    {"EqualNeighboursAreMonotonic", Dataset::Float64, {1, 1, 2}, 1, 2, true},
    {"NaNBreaksMonotonicButNotRange", Dataset::Float64, {1, nan, 2}, 1, 2, false},
    {"Decreasing", Dataset::Float64, {3, 2}, 2, 3, false},
    {"Empty", Dataset::Float64, {}, 0, 0, true},
    {"OnlyNonFinite", Dataset::Float32, {nan, inf, -inf}, 0, 0, false},
    {"InfinityIgnoredInRange", Dataset::Float64, {-inf, -5, 7}, -5, 7, false},
    {"NegativeValues", Dataset::Int32, {-7, -3, 0, 12}, -7, 12, true},
    {"Int32NaNStoredAsSmallest", Dataset::Int32, {4, nan}, int32Min, 4, false},
    {"SingleValue", Dataset::Float32, {0.5}, 0.5, 0.5, true},
    {"DropAfterRise", Dataset::Float32, {1, 5, 4, 6}, 1, 6, false},
    {"FirstOfEqualZerosIsKept", Dataset::Float64, {0.0, -0.0, 1}, 0.0, 1, true},
    {"NegativeZeroFirstIsBothExtremes", Dataset::Float32, {-0.0, 0.0}, -0.0, -0.0, true},
    {"ZerosAfterOtherValues", Dataset::Float64, {-1, 2, 5, -0.0, 3, 0.0, 1}, -1, 5, false},
    {"NegativeZeroMaximumLate", Dataset::Float64, {-4, -3, -2, -1, -0.0, 0.0}, -4, -0.0, true},
    {"ExtremesInOddAndTailPlaces", Dataset::Float64, {4, 9, 3, 8, inf, 5, 7, 6, 1}, 1, 9, false},
    {"DropInTheTail", Dataset::Int32, {1, 2, 3, 4, 5, 6, 5}, 1, 6, false},
    {"DropBetweenPairs", Dataset::Float64, {1, 2, 3, 2.5, 4, 5}, 1, 5, false},
    {"LongRiseWithOddLength", Dataset::Float64, {-3, -2, -1, 0, 1, 2, 3}, -3, 3, true},
    {"NaNInTheTail", Dataset::Float64, {1, 2, 3, 4, nan}, 1, 4, false},
    {"NegativeInfinityOnly", Dataset::Float64, {-inf}, 0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Statistics, testing::ValuesIn(statisticsCases), CaseLabel());

// The statistics as an in-order scan defines them, one value at a time.
struct ReferenceStatistics
{
    double minimum = 0;
    double maximum = 0;
    bool monotonic = true;
};

// low starts at the largest double and high at its negative, so the first finite value sets both;
// strict comparisons keep the first of equal values, which decides the sign of a zero extreme.
ReferenceStatistics scanInOrder(const Dataset &dataset)
{
    double low = std::numeric_limits<double>::max();
    double high = -low;
    double previous = 0;
    bool monotonic = true;
    bool anyFinite = false;
    for (int i = 0; i < dataset.count; ++i) {
        const double v = dataset.value(i);
        if (!std::isfinite(v)) {
            monotonic = false;
            continue;
        }
        anyFinite = true;
        if (v < low)
            low = v;
        if (v > high)
            high = v;
        // The first element has no predecessor; once a non-finite value is seen, monotonic is
        // already false, so a stale previous is never compared.
        if (i > 0 && monotonic)
            monotonic = v >= previous;
        previous = v;
    }
    // With no finite value the range falls back to 0..0.
    if (!anyFinite)
        return {0, 0, monotonic};
    return {low, high, monotonic};
}

TEST(Statistics, RandomValuesMatchAnInOrderScan)
{
    // A fixed seed makes each round reproducible, and the seed and round go into every failure
    // message.
    const quint32 seed = 1612;
    QRandomGenerator random(seed);
    const double specials[] = {0.0, -0.0, nan, inf, -inf, 1.0, -1.0};
    for (int round = 0; round < 3000; ++round) {
        const auto type = static_cast<Dataset::DataType>(random.bounded(3));
        // The first 2000 rounds use lengths 0 to 8, the rest 0 to 69.
        const int length = int(random.bounded(round < 2000 ? 9 : 70));
        const bool rising = random.bounded(2) == 0;
        Dataset dataset(QStringLiteral("r"), type, {length});
        double level = -5;
        for (int i = 0; i < length; ++i) {
            double v;
            // About one value in six is a special: a signed zero, NaN, an infinity or ±1.
            // Otherwise rising rounds add 0, 1 or 2 to a level starting at -5, and the other
            // rounds pick quarters from -2.5 to 2.5.
            if (random.bounded(6) == 0)
                v = specials[random.bounded(int(std::size(specials)))];
            else if (rising)
                v = level += double(random.bounded(3));
            else
                v = double(int(random.bounded(21)) - 10) / 4;
            dataset.storeValue({i}, v);
        }
        dataset.updateStatistics();
        const ReferenceStatistics expected = scanInOrder(dataset);
        const QVector<double> values = valuesOf(dataset);
        const std::string context = "seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", values "
            + testing::PrintToString(values);
        ASSERT_EQ(dataset.minimum, expected.minimum) << context;
        ASSERT_EQ(std::signbit(dataset.minimum), std::signbit(expected.minimum)) << context;
        ASSERT_EQ(dataset.maximum, expected.maximum) << context;
        ASSERT_EQ(std::signbit(dataset.maximum), std::signbit(expected.maximum)) << context;
        ASSERT_EQ(dataset.monotonic, expected.monotonic) << context;
    }
}

TEST(Statistics, LargeDatasetsAgreeWithAnInOrderScanAtEverySeam)
{
    // Large enough to be scanned in parts; every change lands where a split
    // into 2 to 8 parts puts the start of a part.
    const int count = (1 << 20) + 7;
    Dataset dataset(QStringLiteral("big"), Dataset::Float32, {count});
    // Element i holds i, so before any change the data rises from 0.
    for (int i = 0; i < count; ++i)
        dataset.storeValue({i}, i);
    // -0.0 breaks the rise but must not replace the +0.0 minimum held by element 0. -5 is a new
    // minimum, count + 3 a new maximum followed by a drop, NaN breaks the order but not the range,
    // and 0.5 falls below its predecessor.
    const float changes[] = {-0.0f, -5.0f, float(count + 3), float(nan), 0.5f};
    for (int parts = 2; parts <= 8; ++parts) {
        for (int p = 1; p < parts; ++p) {
            // For example, with 3 parts count / 3 is 349527, giving seams 349527 and 699054.
            const int seam = p * (count / parts);
            for (float change : changes) {
                dataset.storeValue({seam}, change);
                dataset.updateStatistics();
                const ReferenceStatistics expected = scanInOrder(dataset);
                const std::string context = "seam " + std::to_string(seam) + ", value " + std::to_string(change);
                ASSERT_EQ(dataset.minimum, expected.minimum) << context;
                ASSERT_EQ(std::signbit(dataset.minimum), std::signbit(expected.minimum)) << context;
                ASSERT_EQ(dataset.maximum, expected.maximum) << context;
                ASSERT_EQ(dataset.monotonic, expected.monotonic) << context;
            }
            // Restores the element's own value so the next seam starts from rising data again.
            dataset.storeValue({seam}, seam);
        }
    }
    // With every seam restored the data is 0..count-1 once more.
    dataset.updateStatistics();
    EXPECT_TRUE(dataset.monotonic);
    EXPECT_EQ(dataset.maximum, count - 1);
}

struct ReshapeCase
{
    const char *label;
    QVector<int> from;
    QVector<double> values;
    QVector<int> to;
    QVector<double> expected;
};

class ReshapeKeep : public testing::TestWithParam<ReshapeCase>
{
};

// For each type the reshaped dataset must match one built fresh at the target shape with the
// expected values, including strides and statistics.
TEST_P(ReshapeKeep, ElementsKeepTheirCoordinatesForEveryType)
{
    const ReshapeCase &row = GetParam();
    for (Dataset::DataType type : {Dataset::Float32, Dataset::Float64, Dataset::Int32}) {
        Dataset dataset(QStringLiteral("r"), type, row.from);
        fill(dataset, row.values);
        ASSERT_TRUE(dataset.reshape(row.to, true));
        EXPECT_EQ(dataset.dims, row.to);
        expectSameValues(valuesOf(dataset), row.expected);

        Dataset fresh(QStringLiteral("f"), type, row.to);
        fill(fresh, row.expected);
        EXPECT_EQ(dataset.strides, fresh.strides);
        EXPECT_EQ(dataset.minimum, fresh.minimum);
        EXPECT_EQ(dataset.maximum, fresh.maximum);
        EXPECT_EQ(dataset.monotonic, fresh.monotonic);
    }
}

// With keep, each element stays at its coordinates where they fit and new places are zero. Lower
// rank drops trailing coordinates, and the last element in flat order that lands on a place wins:
// {3, 4} to {12} puts row r at r with its last value 4, 8 or 12. Higher rank sets the new
// coordinates to 0: {4} to {4, 2} puts element i at (i, 0).
const ReshapeCase reshapeCases[] = {
    {"GrowPadsWithZeros", {2, 2}, {1, 2, 3, 4}, {3, 3}, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
    {"ShrinkCuts", {2, 2}, {1, 2, 3, 4}, {1, 1}, {1}},
    {"ShrinkOneGrowOther", {2, 3}, {1, 2, 3, 4, 5, 6}, {3, 2}, {1, 2, 4, 5, 0, 0}},
    {"LowerRankLastDroppedWins", {3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {12},
     {4, 8, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"LowerRankByTwo", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {3}, {4, 8, 0}},
    {"LowerRankKeepsLeadingTwo", {2, 3, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2, 2},
     {2, 4, 8, 10}},
    {"RaiseRankUsesCoordinateZero", {4}, {1, 2, 3, 4}, {4, 2}, {1, 0, 2, 0, 3, 0, 4, 0}},
    {"RaiseRankAndShrink", {4}, {1, 2, 3, 4}, {2, 2, 2}, {1, 0, 0, 0, 2, 0, 0, 0}},
    {"ToScalarTakesLastElement", {2, 3}, {1, 2, 3, 4, 5, 6}, {}, {6}},
    {"FromScalar", {}, {9}, {2, 2}, {9, 0, 0, 0}},
    {"ScalarToEmpty", {}, {9}, {0}, {}},
    {"FromEmpty", {0, 3}, {}, {2, 2}, {0, 0, 0, 0}},
    {"ToEmptyExtent", {2, 3}, {1, 2, 3, 4, 5, 6}, {2, 0}, {}},
    {"SameShape", {2, 3}, {6, 5, 4, 3, 2, 1}, {2, 3}, {6, 5, 4, 3, 2, 1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReshapeKeep, testing::ValuesIn(reshapeCases), CaseLabel());

TEST(ReshapeKeep, NonFiniteValuesSurvive)
{
    Dataset dataset(QStringLiteral("r"), Dataset::Float32, {2});
    fill(dataset, {nan, -inf});
    // NaN and -inf are carried over as they are, so monotonic stays false.
    ASSERT_TRUE(dataset.reshape({3}, true));
    expectSameValues(valuesOf(dataset), {nan, -inf, 0});
    EXPECT_FALSE(dataset.monotonic);
}

// Without keep, reshape keeps the bytes in flat order: {2, 2} to {1, 4} keeps 1..4, growing to
// nine elements appends zero bytes, and shrinking to three cuts the buffer to 3 * 4 bytes.
TEST(ReshapeWithoutKeep, BytesStayAndAddedBytesAreZero)
{
    Dataset dataset(QStringLiteral("r"), Dataset::Int32, {2, 2});
    fill(dataset, {1, 2, 3, 4});
    ASSERT_TRUE(dataset.reshape({1, 4}, false));
    expectSameValues(valuesOf(dataset), {1, 2, 3, 4});
    EXPECT_EQ(dataset.strides, (QVector<int>{4, 1}));

    ASSERT_TRUE(dataset.reshape({3, 3}, false));
    expectSameValues(valuesOf(dataset), {1, 2, 3, 4, 0, 0, 0, 0, 0});
    // The statistics are the caller's to recompute.
    EXPECT_EQ(dataset.minimum, 1);
    EXPECT_EQ(dataset.maximum, 4);

    ASSERT_TRUE(dataset.reshape({3}, false));
    EXPECT_EQ(dataset.count, 3);
    EXPECT_EQ(dataset.data.size(), 12);
    expectSameValues(valuesOf(dataset), {1, 2, 3});
}

// setDims changes only dims, strides and count; old coordinate {1, 3} of the 3 x 4 shape is flat
// index 1*4 + 3 = 7, which is {7} in the flat shape.
TEST(DatasetShape, SetDimsFlattensWithoutMovingBytes)
{
    Dataset dataset(QStringLiteral("f"), Dataset::Float64, {3, 4});
    fill(dataset, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const double oldElement = dataset.value({1, 3});
    const QByteArray bytes = dataset.data;
    dataset.setDims({12});
    EXPECT_EQ(dataset.strides, (QVector<int>{1}));
    EXPECT_EQ(dataset.count, 12);
    EXPECT_EQ(dataset.data, bytes);
    EXPECT_EQ(dataset.indexToCoordinates(7), (QVector<int>{7}));
    EXPECT_EQ(dataset.value({7}), oldElement);
}

TEST(DatasetShape, CoordinatesAndFlatIndexAgree)
{
    Dataset dataset(QStringLiteral("c"), Dataset::Int32, {2, 3, 4});
    for (int i = 0; i < dataset.count; ++i)
        dataset.setValue(i, i);
    for (int i = 0; i < dataset.count; ++i) {
        const QVector<int> coordinates = dataset.indexToCoordinates(i);
        // Strides {12, 4, 1}: for example, i = 23 gives (1, 2, 3).
        EXPECT_EQ(coordinates, (QVector<int>{i / 12, (i / 4) % 3, i % 4}));
        EXPECT_EQ(dataset.value(coordinates), i);
    }
    // 1*12 + 2*4 + 3 = 23.
    dataset.setValue({1, 2, 3}, -1);
    EXPECT_EQ(dataset.value(23), -1);
}

TEST(DatasetShape, ValidIndexTable)
{
    Dataset dataset(QStringLiteral("v"), Dataset::Float64, {2, 3});
    struct Row
    {
        QVector<int> coordinates;
        bool valid;
    };
    // Each coordinate must lie in [0, extent) and there must be one per dimension; {1} has too
    // few.
    const Row rows[] = {
        {{0, 0}, true}, {{1, 2}, true}, {{2, 0}, false}, {{0, 3}, false},
        {{-1, 0}, false}, {{0, -1}, false}, {{1}, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(dataset.isValidIndex(row.coordinates), row.valid) << testing::PrintToString(row.coordinates);
}

TEST(DatasetClone, CopiesAllButTheDisplayName)
{
    Group root(QStringLiteral("root"));
    auto *scale = new Dataset(QStringLiteral("time"), Dataset::Float64, {3});
    auto *source = new Dataset(QStringLiteral("speed"), Dataset::Float32, {3});
    root.addChild(scale);
    root.addChild(source);
    fill(*source, {3, 1, 2});
    source->comment = QStringLiteral("measured");
    source->unit = QStringLiteral("m/s");
    source->displayUnit = QStringLiteral("km/h");
    source->relativeQuantity = true;
    source->isScale = true;
    source->displayName = QStringLiteral("Speed");
    source->scales = {scale};
    auto *attribute = new Attribute(QStringLiteral("origin"), QStringLiteral("probe 7"));
    source->addChild(attribute);

    // The clone comes back as an Object that the test owns through unique_ptr; it has no parent.
    std::unique_ptr<Object> copy(source->clone());
    auto *clone = qobject_cast<Dataset *>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->parent(), nullptr);
    EXPECT_EQ(clone->name, source->name);
    EXPECT_EQ(clone->type, source->type);
    EXPECT_EQ(clone->dims, source->dims);
    EXPECT_EQ(clone->data, source->data);
    EXPECT_EQ(clone->comment, source->comment);
    EXPECT_EQ(clone->unit, source->unit);
    EXPECT_EQ(clone->displayUnit, source->displayUnit);
    EXPECT_TRUE(clone->relativeQuantity);
    EXPECT_TRUE(clone->isScale);
    EXPECT_TRUE(clone->displayName.isEmpty());
    // The clone links the same scale dataset, not a copy of it.
    EXPECT_EQ(clone->scaleLinks(), QVector<Dataset *>{scale});
    // The source values {3, 1, 2} give range 1..3 and no rising order, and the clone carries these
    // statistics.
    EXPECT_EQ(clone->minimum, 1);
    EXPECT_EQ(clone->maximum, 3);
    EXPECT_FALSE(clone->monotonic);

    ASSERT_EQ(clone->attributes().size(), 1);
    const Attribute *copiedAttribute = clone->attributes().first();
    // The attribute is a new object parented to the clone, with the same name and value.
    EXPECT_NE(copiedAttribute, attribute);
    EXPECT_EQ(copiedAttribute->name, attribute->name);
    EXPECT_EQ(copiedAttribute->value(), attribute->value());
    EXPECT_EQ(copiedAttribute->parent(), clone);

    clone->setValue(0, 9);  // the copy owns its bytes
    EXPECT_EQ(source->value(0), 3);
}

} // namespace
