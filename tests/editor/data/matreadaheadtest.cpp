#include "caselabel.h"
#include "file.h"
#include "matfilereader.h"
#include "matfixtures.h"
#include "matvariablesource.h"
#include "qtprinters.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <matio.h>

#include <memory>

// The MAT reader reads variables on a thread of its own and hands them over
// in batches; these cases cross several batch borders.

namespace {

// More than the reader keeps ready, so that a source given up early still has
// its thread waiting to hand over.
const int variableCount = 1000;

bool isInt64(int v)
{
    return v % 50 == 0;
}

bool isEmpty(int v)
{
    return v % 70 == 35;
}

QByteArray variableName(int v)
{
    return "v" + QByteArray::number(v);
}

// v0, v1, ... as 1 x 10 doubles starting at 10 v, some int64 or empty instead.
bool writeVariables(const QString &path)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    if (!file)
        return false;
    bool written = true;
    for (int v = 0; v < variableCount && written; ++v) {
        double values[10];
        for (int i = 0; i < 10; ++i)
            values[i] = 10 * v + i;
        qint64 wide = v;
        size_t row[2] = {1, 10};
        size_t scalar[2] = {1, 1};
        size_t none[2] = {0, 1};
        const QByteArray name = variableName(v);
        matvar_t *variable = isInt64(v) ? Mat_VarCreate(name.constData(), MAT_C_INT64, MAT_T_INT64, 2, scalar, &wide, 0)
            : isEmpty(v)                ? Mat_VarCreate(name.constData(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, none, nullptr, 0)
                                        : Mat_VarCreate(name.constData(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, row, values, 0);
        written = variable && Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE) == 0;
        Mat_VarFree(variable);
    }
    return Mat_Close(file) == 0 && written;
}

class MatReadAheadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        path = folder.filePath(QStringLiteral("many.mat"));
        ASSERT_TRUE(writeVariables(path));
    }

    QTemporaryDir folder;
    QString path;
};

// Messages keep file order across batches; the file's end, cut inside the
// last variable's data, stops the read there with a message.
TEST_F(MatReadAheadTest, KeepsMessagesInFileOrderUpToACutEnd)
{
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() - 40));
    File expected;
    QStringList expectedMessages;
    for (int v = 0; v < variableCount; ++v) {
        const QString name = QString::fromLatin1(variableName(v));
        if (isInt64(v)) {
            expectedMessages << QStringLiteral("Cannot load '%1' (int64 arrays are not supported)").arg(name);
        } else if (isEmpty(v)) {
            addDataset(&expected, name, Dataset::Float64, {0}, {});
        } else if (v == variableCount - 1) {
            expectedMessages << QStringLiteral("The read stopped at %1: its stored length cannot be trusted, so it "
                                               "and the variables after it could not be read")
                                    .arg(name);
        } else {
            QVector<double> values;
            for (int i = 0; i < 10; ++i)
                values << 10 * v + i;
            addDataset(&expected, name, Dataset::Float64, {1, 10}, values);
        }
    }

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
    EXPECT_EQ(reader.messages, expectedMessages);
}

struct SourceCase
{
    std::string label;
    bool readsAhead;
};

class MatVariableSourceTest : public MatReadAheadTest, public testing::WithParamInterface<SourceCase>
{
};

// Every variable matio may read arrives once, in file order, with the data
// its loader read; for cut ones the loader is not called, and the hand-over
// ends before the first variable matio may not read.
TEST_P(MatVariableSourceTest, HandsOverVariablesInFileOrder)
{
    const qint64 completeCount = 200;
    const qint64 readableCount = variableCount - 3;
    MatFileExtent extent;
    extent.readableCount = readableCount;
    for (qint64 v = completeCount; v < readableCount; ++v)
        extent.cut << MatFileExtent::Variable{v, -1, QString()};
    MatFile file(Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY));
    ASSERT_TRUE(file);
    int loaded = 0;
    auto loadData = [&loaded](mat_t *source, matvar_t *variable, std::vector<const matvar_t *> &) {
        ++loaded;
        Mat_VarReadDataAll(source, variable);
    };
    MatVariableSource source(file.get(), extent, loadData, GetParam().readsAhead);
    MatVariableRead read;
    int v = 0;
    for (; source.next(read); ++v) {
        ASSERT_LT(v, readableCount);
        EXPECT_EQ(QByteArray(read.variable->name), variableName(v));
        EXPECT_EQ(read.cut, v >= completeCount) << v;
        if (!read.cut && !isInt64(v) && !isEmpty(v)) {
            ASSERT_NE(read.variable->data, nullptr) << v;
            EXPECT_EQ(static_cast<const double *>(read.variable->data)[9], 10 * v + 9);
        }
    }
    EXPECT_EQ(v, readableCount);
    EXPECT_EQ(loaded, completeCount);
    EXPECT_FALSE(source.next(read));
}

INSTANTIATE_TEST_SUITE_P(Modes, MatVariableSourceTest,
                         testing::Values(SourceCase{"OnTheCallingThread", false}, SourceCase{"ReadingAhead", true}),
                         CaseLabel());

// A source given up after its first variable stops its thread and frees
// every variable it had read ahead.
TEST_F(MatReadAheadTest, SourceGivenUpMidwayStopsItsThread)
{
    MatFile file(Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY));
    ASSERT_TRUE(file);
    auto loadData = [](mat_t *source, matvar_t *variable, std::vector<const matvar_t *> &) {
        Mat_VarReadDataAll(source, variable);
    };
    MatVariableRead read;
    {
        MatVariableSource source(file.get(), MatFileExtent(), loadData, true);
        ASSERT_TRUE(source.next(read));
    }
    EXPECT_EQ(QByteArray(read.variable->name), variableName(0));
    // The file is the caller's again once the source is gone.
    EXPECT_EQ(Mat_Rewind(file.get()), 0);
    const MatVariable first(Mat_VarReadNextInfo(file.get()));
    ASSERT_TRUE(first);
    EXPECT_EQ(QByteArray(first->name), variableName(0));
}

} // namespace
