#include "caselabel.h"
#include "file.h"
#include "matbytes.h"
#include "matfilereader.h"
#include "matfixtures.h"
#include "qtprinters.h"
#include "treedump.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

const quint32 mxDouble = 6;
const quint32 miInt16 = 3;

// More values than the first inflated mebibyte of a stream holds: the
// reader checks such a stream in the pass that makes the values.
const int valueCount = 200000;

QVector<double> noisyValues()
{
    QVector<double> values;
    for (int i = 0; i < valueCount; ++i)
        values << std::round(std::sin(i * 0.7) * 1000) + i % 7;
    return values;
}

QByteArray gridArray()
{
    return mat5Array(mxDouble, {1, valueCount}, "grid", mat5Doubles(noisyValues()));
}

// The same values stored as int16, as writers store doubles that fit.
QByteArray gridArrayOfInt16()
{
    QByteArray words;
    for (double value : noisyValues()) {
        const qint16 word = qint16(value);
        words.append(reinterpret_cast<const char *>(&word), sizeof word);
    }
    return mat5Array(mxDouble, {1, valueCount}, "grid", mat5Element(miInt16, words));
}

// The zlib stream of `array`.
QByteArray deflated(const QByteArray &array)
{
    // qCompress puts the inflated length in front of the zlib stream.
    return qCompress(array).mid(4);
}

QByteArray xored(const QByteArray &bytes, int from, int count)
{
    QByteArray changed = bytes;
    for (int i = from; i < from + count; ++i)
        changed[i] = char(changed[i] ^ 0x5a);
    return changed;
}

struct StreamCase
{
    std::string label;
    QByteArray stream;
    // Whether the grid is read; otherwise it is left out as damaged.
    bool read;
};

class MatLargeCompressedStreamTest : public testing::TestWithParam<StreamCase>
{
};

// The grid's values come from the one pass that checks its stream: a sound
// stream gives the values, a damaged one leaves the grid out with a message,
// and the variables around it are read either way.
TEST_P(MatLargeCompressedStreamTest, ReadsTheValuesOfASoundStreamOnly)
{
    const StreamCase &row = GetParam();
    const QByteArray first = mat5Header() + mat5DoubleScalar("first", 4);
    const QByteArray bytes = first + mat5Compressed(row.stream) + mat5DoubleScalar("z", 2);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.mat"));
    ASSERT_TRUE(writeSparse(path, bytes, bytes.size()));

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    File expected;
    addDataset(&expected, QStringLiteral("first"), Dataset::Float64, {}, {4});
    if (row.read)
        addDataset(&expected, QStringLiteral("grid"), Dataset::Float64, {1, valueCount}, noisyValues());
    addDataset(&expected, QStringLiteral("z"), Dataset::Float64, {}, {2});
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
    const QStringList messages = row.read
        ? QStringList()
        : QStringList{QStringLiteral("Cannot load grid (its compressed data are damaged)")};
    EXPECT_EQ(reader.messages, messages);
}

const QByteArray grid = deflated(gridArray());

INSTANTIATE_TEST_SUITE_P(
    Streams, MatLargeCompressedStreamTest,
    testing::Values(StreamCase{"Whole", grid, true}, StreamCase{"WholePaddedWithZeros", grid + QByteArray(5, '\0'), true},
                    StreamCase{"ValuesStoredNarrower", deflated(gridArrayOfInt16()), true},
                    StreamCase{"DamagedAmongTheValues", xored(grid, grid.size() / 2, 16), false},
                    StreamCase{"ChecksumBroken", xored(grid, grid.size() - 2, 1), false},
                    StreamCase{"BrokenOff", grid.chopped(100), false},
                    StreamCase{"EndsBeforeItsArray", deflated(gridArray().chopped(800)), false},
                    StreamCase{"MoreDataAfterTheStream", grid + deflated("more"), false}),
    CaseLabel());

// Values whose stream deflate can hardly shrink: uniform in [0, 1), with
// every bit of the mantissa in use.
QVector<double> randomValues(quint64 seed)
{
    QVector<double> values;
    quint64 state = seed;
    for (int i = 0; i < valueCount; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        values << double(state >> 11) * 0x1p-53;
    }
    return values;
}

struct BatchCase
{
    std::string label;
    // The array whose stream is damaged; -1 for none.
    int damaged;
};

class MatParallelStreamsTest : public testing::TestWithParam<BatchCase>
{
};

// Four large arrays, whose streams are inflated on several threads at once:
// a damaged one is left out with its message, the others keep their values.
TEST_P(MatParallelStreamsTest, LeavesOutTheDamagedArrayOnly)
{
    const BatchCase &row = GetParam();
    const int arrayCount = 4;
    QByteArray bytes = mat5Header();
    File expected;
    QStringList messages;
    for (int a = 0; a < arrayCount; ++a) {
        const QByteArray name = "array" + QByteArray::number(a);
        const QVector<double> values = randomValues(quint64(a) + 1);
        const QByteArray stream = deflated(mat5Array(mxDouble, {1, valueCount}, name, mat5Doubles(values)));
        if (a == row.damaged) {
            bytes += mat5Compressed(xored(stream, stream.size() / 2, 16));
            messages << QStringLiteral("Cannot load %1 (its compressed data are damaged)").arg(QLatin1String(name));
        } else {
            bytes += mat5Compressed(stream);
            addDataset(&expected, QLatin1String(name), Dataset::Float64, {1, valueCount}, values);
        }
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("arrays.mat"));
    ASSERT_TRUE(writeSparse(path, bytes, bytes.size()));

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
    EXPECT_EQ(reader.messages, messages);
}

INSTANTIATE_TEST_SUITE_P(Batches, MatParallelStreamsTest,
                         testing::Values(BatchCase{"NoneDamaged", -1}, BatchCase{"FirstDamaged", 0},
                                         BatchCase{"ThirdDamaged", 2}, BatchCase{"LastDamaged", 3}),
                         CaseLabel());

} // namespace
