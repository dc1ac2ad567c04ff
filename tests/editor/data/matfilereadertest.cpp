/*
 * Tests MatFileReader on files it did not write. The inputs are MAT 4, MAT 5 and compressed MAT 5
 * files made by a scipy script, a MAT 7.3 file and small MAT 5 files written with matio directly,
 * files cut short by a second script, and files that are not MAT at all. Each test reads a file
 * and takes ownership of reader.root. It then compares the dumpTree text of that tree with a tree
 * built by hand. It also compares reader.messages, and reader.itemsLostOnSave (what a later MAT 5
 * save would change), with exact expected lists. The scipy fixtures sit in a static temporary
 * directory that the tests of a suite share.
 */
#include "attribute.h"
#include "caselabel.h"
#include "file.h"
#include "group.h"
#include "matfilereader.h"
#include "matfixtures.h"
#include "matformsfile.h"
#include "externalprogram.h"
#include "qtprinters.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <matio.h>

#include <memory>

namespace {

// Writes the same variables as MAT 4, MAT 5 and compressed MAT 5; MAT 4 gets
// only what it can hold.
const char *const scipyFixtures = R"(
import sys
import numpy as np
import scipy.io as sio
import scipy.sparse as sp

out = sys.argv[1]
a234 = np.array([[[100 * i + 10 * j + k for k in range(4)] for j in range(3)] for i in range(2)], dtype=float)
common = {
    'd23': np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]),
    'col': np.array([[1.0], [2.0], [3.0]]),
    'row': np.array([[1.0, 2.0, 3.0]]),
    'scalar': np.array([[-5]], dtype=np.int16),
    'text': 'h\u00e9llo',
}
sio.savemat(out + '/v4.mat', common, format='4')
v5 = dict(common)
v5.update({
    'text': 'h\u00e9llo \u20ac \U0001F600',
    'a234': a234,
    'big': np.arange(160000, dtype=float).reshape(64, 50, 50),
    'bigrow': np.arange(200000, dtype=float).reshape(1, 200000),
    'bigi16': (np.arange(600000) % 30000).astype(np.int16).reshape(600, 1000),
    'i8': np.array([[[-128, 1], [2, 3]], [[4, 5], [6, 127]]], dtype=np.int8),
    'u8': np.array([[0, 255]], dtype=np.uint8),
    'i16': np.array([[-32768, 32767]], dtype=np.int16),
    'u16': np.array([[0, 65535]], dtype=np.uint16),
    'i32': np.array([[-2147483648, 2147483647]], dtype=np.int32),
    'f32': np.array([[1.5, -2.25]], dtype=np.float32),
    'flags': np.array([[True, False, True]]),
    'rows2': np.array(['ab', 'cd']),
    'emptytext': '',
    'emptyd': np.zeros((0, 3)),
    's': {'a': 1.0, 'b': {'c': 'xyz'}, 'cells': np.array([1.0, 'x'], dtype=object),
          'long': np.arange(150000, dtype=float), 'fu32': np.array([[1]], dtype=np.uint32),
          'fi64': np.array([[1]], dtype=np.int64), 'fu64': np.array([[1]], dtype=np.uint64),
          'fsparse': sp.csc_matrix(np.eye(2)), 'frows': np.array(['ab', 'cd'])},
    'cellvar': np.array([1.0, 'x'], dtype=object),
    'cplx': np.array([[1 + 2j, 3]]),
    'sparse': sp.csc_matrix(np.eye(3)),
    'sa': np.array([[(1.0,), (2.0,)]], dtype=[('f', 'O')]),
    'i64': np.array([[1]], dtype=np.int64),
    'u32': np.array([[1]], dtype=np.uint32),
    'u64': np.array([[1]], dtype=np.uint64),
})
sio.savemat(out + '/v5.mat', v5)
sio.savemat(out + '/v5z.mat', v5, do_compression=True)
)";

// 0, 1, 2, ... restarting at `period`.
QVector<double> countingValues(int count, int period)
{
    // For example count 5 and period 3 give 0, 1, 2, 0, 1. A period equal to count gives a plain
    // ramp, and period 30000 mirrors the Python `% 30000` of bigi16.
    QVector<double> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = i % period;
    return values;
}

// Holds only the variables the MAT 4 file has. The 3 x 1 column col reads as a one-dimensional
// dataset of 3, while the 1 x 3 row keeps both extents.
std::unique_ptr<File> expectedMat4Tree()
{
    auto root = std::make_unique<File>();
    root->addChild(new Attribute(QStringLiteral("text"), QStringLiteral("h\u00e9llo")));
    addDataset(root.get(), QStringLiteral("d23"), Dataset::Float64, {2, 3}, {1, 2, 3, 4, 5, 6});
    addDataset(root.get(), QStringLiteral("col"), Dataset::Float64, {3}, {1, 2, 3});
    addDataset(root.get(), QStringLiteral("row"), Dataset::Float64, {1, 3}, {1, 2, 3});
    // MAT 4 has no integer classes: matio hands them over as double.
    addDataset(root.get(), QStringLiteral("scalar"), Dataset::Float64, {}, {-5});
    return root;
}

// int8, uint8, int16, uint16 and logical variables read as Int32 with unchanged values. Variables
// named in mat5Messages are absent, so of s only a, long and b remain.
std::unique_ptr<File> expectedMat5Tree()
{
    auto root = std::make_unique<File>();
    root->addChild(new Attribute(QStringLiteral("text"), QStringLiteral("h\u00e9llo \u20ac \U0001F600")));
    addDataset(root.get(), QStringLiteral("d23"), Dataset::Float64, {2, 3}, {1, 2, 3, 4, 5, 6});
    addDataset(root.get(), QStringLiteral("col"), Dataset::Float64, {3}, {1, 2, 3});
    addDataset(root.get(), QStringLiteral("row"), Dataset::Float64, {1, 3}, {1, 2, 3});
    addDataset(root.get(), QStringLiteral("scalar"), Dataset::Int32, {}, {-5});
    addDataset(root.get(), QStringLiteral("a234"), Dataset::Float64, {2, 3, 4}, indexedValues234());
    // np.arange(160000) reshaped, so its values in row order are 0 to 159999, a ramp with no
    // restart.
    addDataset(root.get(), QStringLiteral("big"), Dataset::Float64, {64, 50, 50}, countingValues(160000, 160000));
    addDataset(root.get(), QStringLiteral("bigrow"), Dataset::Float64, {1, 200000}, countingValues(200000, 200000));
    // The values stay below 30000, within int16, and restart every 30000 as in the Python script.
    addDataset(root.get(), QStringLiteral("bigi16"), Dataset::Int32, {600, 1000}, countingValues(600000, 30000));
    addDataset(root.get(), QStringLiteral("i8"), Dataset::Int32, {2, 2, 2}, {-128, 1, 2, 3, 4, 5, 6, 127});
    addDataset(root.get(), QStringLiteral("u8"), Dataset::Int32, {1, 2}, {0, 255});
    addDataset(root.get(), QStringLiteral("i16"), Dataset::Int32, {1, 2}, {-32768, 32767});
    addDataset(root.get(), QStringLiteral("u16"), Dataset::Int32, {1, 2}, {0, 65535});
    // The lower bound is written as a double: the literal 2147483648 does not fit in int before
    // the minus is applied.
    addDataset(root.get(), QStringLiteral("i32"), Dataset::Int32, {1, 2}, {-2147483648.0, 2147483647});
    addDataset(root.get(), QStringLiteral("f32"), Dataset::Float32, {1, 2}, {1.5, -2.25});
    addDataset(root.get(), QStringLiteral("flags"), Dataset::Int32, {1, 3}, {1, 0, 1});
    root->addChild(new Attribute(QStringLiteral("emptytext"), QString()));
    // np.zeros((0, 3)) keeps both extents, the zero included, and holds no values.
    addDataset(root.get(), QStringLiteral("emptyd"), Dataset::Float64, {0, 3}, {});
    auto *s = new Group(QStringLiteral("s"));
    addDataset(s, QStringLiteral("a"), Dataset::Float64, {}, {1});
    // savemat stores the one-dimensional arange as a 1 x 150000 row, so it reads back with two
    // extents.
    addDataset(s, QStringLiteral("long"), Dataset::Float64, {1, 150000}, countingValues(150000, 150000));
    auto *b = new Group(QStringLiteral("b"));
    b->addChild(new Attribute(QStringLiteral("c"), QStringLiteral("xyz")));
    s->addChild(b);
    root->addChild(s);
    return root;
}

// The order is the file's: the fields of s lie between rows2 and cellvar, so their messages come
// there. EXPECT_EQ compares this list in order.
const QStringList mat5Messages = {
    QStringLiteral("Cannot load 'rows2' (character arrays of more than one row are not supported)"),
    QStringLiteral("Cannot load 'cells' (cell arrays are not supported)"),
    QStringLiteral("Cannot load 'fu32' (uint32 arrays are not supported)"),
    QStringLiteral("Cannot load 'fi64' (int64 arrays are not supported)"),
    QStringLiteral("Cannot load 'fu64' (uint64 arrays are not supported)"),
    QStringLiteral("Cannot load fsparse (unsupported data type)"),
    QStringLiteral("Cannot load 'frows' (character arrays of more than one row are not supported)"),
    QStringLiteral("Cannot load 'cellvar' (cell arrays are not supported)"),
    QStringLiteral("Cannot load cplx (unsupported data type)"),
    QStringLiteral("Cannot load sparse (unsupported data type)"),
    QStringLiteral("Cannot load 'sa' (structure arrays are not supported)"),
    QStringLiteral("Cannot load 'i64' (int64 arrays are not supported)"),
    QStringLiteral("Cannot load 'u32' (uint32 arrays are not supported)"),
    QStringLiteral("Cannot load 'u64' (uint64 arrays are not supported)"),
};

// The tree holds these integer arrays as int32, the class a save writes.
QStringList widenedMat5Variables()
{
    // Each entry is a name and a class split at the space; "i8 int8" becomes "i8 holds int8
    // values; a save stores them as int32".
    QStringList items;
    for (const char *variable : {"scalar int16", "bigi16 int16", "i8 int8", "u8 uint8", "i16 int16", "u16 uint16",
                                 "flags logical"}) {
        const QStringList parts = QString::fromLatin1(variable).split(QLatin1Char(' '));
        items << QStringLiteral("%1 holds %2 values; a save stores them as int32").arg(parts[0], parts[1]);
    }
    return items;
}

class ScipyFixtureTest : public testing::Test
{
protected:
    // gtest calls this once for each test suite of the class, so the TEST_F suite and the
    // ScipyReadTest instantiation each run the script into their own directory. A failed run only
    // prints stderr and leaves written false, so each test fails at its ASSERT_TRUE(written).
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        QByteArray output;
        QString errors;
        // The script reads the output directory from sys.argv[1].
        written = runPython(QString::fromUtf8(scipyFixtures), {folder->path()}, output, errors);
        if (!written)
            std::fprintf(stderr, "%s\n", qPrintable(errors));
    }
    static void TearDownTestSuite()
    {
        // Deleting the directory removes the fixture files; the pointer is reset so the next
        // suite's setup starts from nothing.
        delete folder;
        folder = nullptr;
    }

    // Static and on the heap, so the files outlive single tests and are shared by every test of
    // the suite.
    static QTemporaryDir *folder;
    static bool written;
};

QTemporaryDir *ScipyFixtureTest::folder = nullptr;
bool ScipyFixtureTest::written = false;

struct ScipyCase
{
    std::string label;
    QString fileName;
    // Called once for each test, so each comparison uses a new tree that the test owns.
    std::unique_ptr<File> (*expectedTree)();
    // Expected reader.messages, compared in order.
    QStringList messages;
    // What a save over the file changes besides what the messages name.
    QStringList savedOtherwise;
};

class ScipyReadTest : public ScipyFixtureTest, public testing::WithParamInterface<ScipyCase>
{
};

TEST_P(ScipyReadTest, ReadsTheExpectedTreeAndMessages)
{
    ASSERT_TRUE(written);
    const ScipyCase &row = GetParam();
    const QString path = folder->filePath(row.fileName);
    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    // The test takes ownership of the tree the read built and frees it when the test ends.
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(root->name, row.fileName);
    EXPECT_EQ(root->filePath, path);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(row.expectedTree().get()));
    EXPECT_EQ(reader.messages, row.messages);
    EXPECT_TRUE(reader.errorString.isEmpty());
    // Both lists are sorted, so only the set of entries counts, not their order. Every message is
    // also expected here, as a variable that cannot be loaded is also lost by a save.
    QStringList lost = reader.itemsLostOnSave;
    QStringList expectedLost = row.messages + row.savedOtherwise;
    lost.sort();
    expectedLost.sort();
    EXPECT_EQ(lost, expectedLost);
}

// The MAT 4 file loads every variable, so it has no messages. A save would still change its
// version and the stored type of scalar.
INSTANTIATE_TEST_SUITE_P(Scipy, ScipyReadTest,
                         testing::Values(ScipyCase{"Mat4", QStringLiteral("v4.mat"), expectedMat4Tree, {},
                                                   {QStringLiteral("The file is a MAT 4 file; a save writes it as a "
                                                                   "MAT 5 file"),
                                                    QStringLiteral("scalar holds double values stored as int16; a save "
                                                                   "stores them as double")}},
                                         ScipyCase{"Mat5", QStringLiteral("v5.mat"), expectedMat5Tree, mat5Messages,
                                                   widenedMat5Variables()},
                                         ScipyCase{"Mat5Compressed", QStringLiteral("v5z.mat"), expectedMat5Tree,
                                                   mat5Messages, widenedMat5Variables()}),
                         CaseLabel());

TEST_F(ScipyFixtureTest, ColumnMajorElementLandsOnTheSameSubscripts)
{
    ASSERT_TRUE(written);
    MatFileReader reader(folder->filePath(QStringLiteral("v5.mat")));
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    // In Python, i8 is [[[-128, 1], [2, 3]], [[4, 5], [6, 127]]], so i8[1][0][1] is 5. The reader
    // must keep numpy's C-order subscripts although the file stores the array column-major.
    const Dataset *i8 = root->findDataset(QStringLiteral("/i8"));
    ASSERT_NE(i8, nullptr);
    // MAT element (2, 1, 2) in one-based subscripts.
    EXPECT_EQ(i8->value(QVector<int>{1, 0, 1}), 5);
    const Dataset *a234 = root->findDataset(QStringLiteral("/a234"));
    ASSERT_NE(a234, nullptr);
    // a234[i][j][k] is 100i + 10j + k, so {1, 0, 0} gives 100 and {0, 2, 1} gives 21. The minimum
    // 0 is at the origin and the maximum 123 at {1, 2, 3}.
    EXPECT_EQ(a234->value(QVector<int>{1, 0, 0}), 100);
    EXPECT_EQ(a234->value(QVector<int>{0, 2, 1}), 21);
    EXPECT_EQ(a234->minimum, 0);
    EXPECT_EQ(a234->maximum, 123);
}

// A MAT 7.3 file written by matio itself: its character data are 16-bit units.
void writeMat73Fixture(const QString &path)
{
    // An ASSERT_ in this void helper returns only from the helper; the calling test goes on and
    // fails later at its own read.
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT73);
    ASSERT_NE(file, nullptr);
    size_t d23[2] = {2, 3};
    // [[1, 2, 3], [4, 5, 6]] in column-major order, one column after the other. The reader must
    // give back 1 to 6 in row order.
    double columnMajor[6] = {1, 4, 2, 5, 3, 6};
    size_t d11[2] = {1, 1};
    qint16 minusFive = -5;
    const QString text = QStringLiteral("h\u00e9 \u20ac");
    // The extent counts UTF-16 units. h, é, space and € are one unit each, so the text is 1 x 4,
    // each unit stored as uint16.
    size_t dText[2] = {1, size_t(text.size())};
    double one = 1;
    const char xyz[] = "xyz";
    size_t d13[2] = {1, 3};
    qint64 big = 1;
    double re[2] = {1, 2};
    double im[2] = {3, 4};
    // Separate real and imaginary arrays, used with MAT_F_COMPLEX, give the values 1+3i and 2+4i.
    // The reader must refuse them.
    mat_complex_split_t complexParts = {re, im};
    size_t d12[2] = {1, 2};

    // A struct's fields are given as an array ending in nullptr; s holds a and the struct b, and b
    // holds the text c.
    matvar_t *innerFields[2] = {Mat_VarCreate("c", MAT_C_CHAR, MAT_T_UINT8, 2, d13, const_cast<char *>(xyz), 0),
                                nullptr};
    matvar_t *fields[3] = {Mat_VarCreate("a", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d11, &one, 0),
                           Mat_VarCreate("b", MAT_C_STRUCT, MAT_T_STRUCT, 2, d11, innerFields, 0), nullptr};
    matvar_t *variables[] = {
        Mat_VarCreate("d23", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d23, columnMajor, 0),
        Mat_VarCreate("scalar", MAT_C_INT16, MAT_T_INT16, 2, d11, &minusFive, 0),
        Mat_VarCreate("text", MAT_C_CHAR, MAT_T_UINT16, 2, dText, const_cast<ushort *>(text.utf16()), 0),
        Mat_VarCreate("s", MAT_C_STRUCT, MAT_T_STRUCT, 2, d11, fields, 0),
        Mat_VarCreate("big", MAT_C_INT64, MAT_T_INT64, 2, d11, &big, 0),
        Mat_VarCreate("cplx", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, d12, &complexParts, MAT_F_COMPLEX),
    };
    for (matvar_t *variable : variables) {
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE), 0) << variable->name;
        Mat_VarFree(variable);
    }
    EXPECT_EQ(Mat_Close(file), 0);
}

TEST(MatFileReaderTest, ReadsMat73WrittenByMatio)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("v73.mat"));
    writeMat73Fixture(path);
    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);

    // big and cplx are left out, and the int16 scalar reads as Int32.
    File expected;
    expected.addChild(new Attribute(QStringLiteral("text"), QStringLiteral("h\u00e9 \u20ac")));
    addDataset(&expected, QStringLiteral("d23"), Dataset::Float64, {2, 3}, {1, 2, 3, 4, 5, 6});
    addDataset(&expected, QStringLiteral("scalar"), Dataset::Int32, {}, {-5});
    auto *s = new Group(QStringLiteral("s"));
    addDataset(s, QStringLiteral("a"), Dataset::Float64, {}, {1});
    auto *b = new Group(QStringLiteral("b"));
    b->addChild(new Attribute(QStringLiteral("c"), QStringLiteral("xyz")));
    s->addChild(b);
    expected.addChild(s);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
    // MAT 7.3 lists its variables by name.
    EXPECT_EQ(reader.messages, QStringList({QStringLiteral("Cannot load 'big' (int64 arrays are not supported)"),
                                            QStringLiteral("Cannot load cplx (unsupported data type)")}));
}

// Earlier saves stored Latin-1 bytes, which matio tags as UTF-8 in MAT 5.
struct SavedFormCase
{
    std::string label;
    // A matio MAT_FT_ constant handed to writeMatFormsFile.
    int version;
    bool compressed;
    // What a save over the file changes of what it holds, besides nothing else.
    QStringList changes;
};

class MatSavedFormTest : public testing::TestWithParam<SavedFormCase>
{
};

// A save writes every dataset as double, single or int32 and the file as
// MAT 5: the read lists each variable whose class or stored type that
// changes, and the file's version, for the question before a save over it.
TEST_P(MatSavedFormTest, ListsEveryClassStoredTypeAndVersionASaveChanges)
{
    const SavedFormCase &row = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("forms.mat"));
    ASSERT_TRUE(writeMatFormsFile(path, row.version, row.compressed));
    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    // At least four top-level children must load; the exact tree is not compared in this test.
    EXPECT_GE(root->childCount(), 4);
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join(QLatin1Char('\n')).toStdString();
    QStringList lost = reader.itemsLostOnSave;
    QStringList expected = row.changes;
    lost.sort();
    expected.sort();
    EXPECT_EQ(lost, expected);
}

// widened("i8", "int8") gives "i8 holds int8 values; a save stores them as int32".
QString widened(const char *name, const char *matClass)
{
    return QStringLiteral("%1 holds %2 values; a save stores them as int32").arg(QLatin1String(name), QLatin1String(matClass));
}

// storedAs("dU8", "uint8") gives "dU8 holds double values stored as uint8; a save stores them as
// double".
QString storedAs(const char *name, const char *type)
{
    return QStringLiteral("%1 holds double values stored as %2; a save stores them as double")
        .arg(QLatin1String(name), QLatin1String(type));
}

// Shared by the plain and the compressed MAT 5 cases, as compression changes no class or stored
// type.
const QStringList mat5FormChanges = {widened("i8", "int8"),     widened("u8", "uint8"),   widened("i16", "int16"),
                                     widened("u16", "uint16"),  widened("flags", "logical"), widened("fi16", "int16"),
                                     storedAs("dU8", "uint8")};

// MAT 4 adds its version and the stored types of dI16 and dF. MAT 7.3 adds its version and the
// widened integer classes but no stored type.
INSTANTIATE_TEST_SUITE_P(
    Versions, MatSavedFormTest,
    testing::Values(
        SavedFormCase{"Mat5", MAT_FT_MAT5, false, mat5FormChanges},
        SavedFormCase{"Mat5Compressed", MAT_FT_MAT5, true, mat5FormChanges},
        SavedFormCase{"Mat4", MAT_FT_MAT4, false,
                      {QStringLiteral("The file is a MAT 4 file; a save writes it as a MAT 5 file"),
                       storedAs("dU8", "uint8"), storedAs("dI16", "int16"), storedAs("dF", "single")}},
        SavedFormCase{"Mat73", MAT_FT_MAT73, false,
                      {QStringLiteral("The file is a MAT 7.3 file; a save writes it as a MAT 5 file"),
                       widened("i8", "int8"), widened("u8", "uint8"), widened("i16", "int16"),
                       widened("u16", "uint16"), widened("flags", "logical"), widened("fi16", "int16")}}),
    CaseLabel());

TEST(MatFileReaderTest, Latin1TextTaggedAsUtf8ReadsAsLatin1)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("latin1.mat"));
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    ASSERT_NE(file, nullptr);
    // The byte 0xE9 on its own is not valid UTF-8, so reading it as é means the reader falls back
    // to Latin-1.
    char latin1[] = "caf\xe9";
    size_t dims[2] = {1, 4};
    matvar_t *variable = Mat_VarCreate("note", MAT_C_CHAR, MAT_T_UINT8, 2, dims, latin1, 0);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(variable);
    EXPECT_EQ(Mat_Close(file), 0);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    const QList<Attribute *> attributes = root->attributes();
    ASSERT_EQ(attributes.size(), 1);
    EXPECT_EQ(attributes.first()->value(), QStringLiteral("caf\u00e9"));
}

// Children not stored in name order, with names that differ only in case:
// the tree is the one adding them in file order builds.
TEST(MatFileReaderTest, PlacesVariablesAsAddingThemInFileOrderDoes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("order.mat"));
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    ASSERT_NE(file, nullptr);
    // The names mix case, and v10 comes before v9. Whatever order File::addChild gives them, the
    // reader must give the same.
    const char *const names[] = {"beta", "Alpha", "note", "alpha", "v10", "Note", "ALPHA", "v9"};
    size_t scalar[2] = {1, 1};
    char letter[] = "x";
    File expected;
    double value = 0;
    for (const char *name : names) {
        // note and Note are text and become attributes; the others are doubles.
        const bool isText = QByteArray(name).toLower() == "note";
        // Values count up in write order, so each dataset's value tells its place in the file:
        // beta 1, Alpha 2, alpha 4, ALPHA 7.
        value += 1;
        matvar_t *variable = isText ? Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT8, 2, scalar, letter, 0)
                                    : Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, scalar, &value, 0);
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE), 0) << name;
        Mat_VarFree(variable);
        if (isText)
            expected.addChild(new Attribute(QString::fromLatin1(name), QStringLiteral("x")));
        else
            addDataset(&expected, QString::fromLatin1(name), Dataset::Float64, {}, {value});
    }
    EXPECT_EQ(Mat_Close(file), 0);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
}

// Three 1 x 10 variables, then copies of the file cut 40 bytes before the end
// of the second or the third variable, inside its data.
const char *const truncatedFixtures = R"(
import io, sys
import numpy as np
import scipy.io as sio

out = sys.argv[1]
variables = {}
ends = []
for name, first in (('a', 0), ('b', 100), ('c', 200)):
    variables[name] = np.arange(first, first + 10, dtype=float).reshape(1, 10)
    buffer = io.BytesIO()
    sio.savemat(buffer, variables)
    ends.append(len(buffer.getvalue()))
whole = buffer.getvalue()
open(out + '/cutinmiddle.mat', 'wb').write(whole[:ends[1] - 40])
open(out + '/cutinlast.mat', 'wb').write(whole[:ends[2] - 40])
)";

// loaded names the variables expected in the tree; cutName is the variable the message must name.
struct TruncatedCase
{
    std::string label;
    QString fileName;
    QStringList loaded;
    QString cutName;
};

class MatTruncatedTest : public testing::TestWithParam<TruncatedCase>
{
};

// The variable the file's end cuts short is left out, not filled with
// whatever matio's buffer held, and the message says that the read stopped
// there; the ones before it load.
TEST_P(MatTruncatedTest, LeavesOutTheCutVariable)
{
    QTemporaryDir folder;
    QByteArray output;
    QString errors;
    // Each test runs the script again, into its own directory.
    ASSERT_TRUE(runPython(QString::fromUtf8(truncatedFixtures), {folder.path()}, output, errors)) << qPrintable(errors);
    const TruncatedCase &row = GetParam();
    MatFileReader reader(folder.filePath(row.fileName));
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    File expected;
    const QStringList names = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (int v = 0; v < names.size(); ++v) {
        if (!row.loaded.contains(names[v]))
            continue;
        QVector<double> values;
        for (int i = 0; i < 10; ++i)
            values << 100 * v + i;
        addDataset(&expected, names[v], Dataset::Float64, {1, 10}, values);
    }
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
    // Exactly one message, naming the cut variable. Neither it nor anything after it shows up in
    // the tree.
    EXPECT_EQ(reader.messages, QStringList{QStringLiteral("The read stopped at %1: its stored length cannot be "
                                                          "trusted, so it and the variables after it could not be "
                                                          "read")
                                               .arg(row.cutName)});
}

INSTANTIATE_TEST_SUITE_P(Files, MatTruncatedTest,
                         testing::Values(TruncatedCase{"CutInMiddleVariable", QStringLiteral("cutinmiddle.mat"),
                                                       {QStringLiteral("a")}, QStringLiteral("b")},
                                         TruncatedCase{"CutInLastVariable", QStringLiteral("cutinlast.mat"),
                                                       {QStringLiteral("a"), QStringLiteral("b")},
                                                       QStringLiteral("c")}),
                         CaseLabel());

struct UnreadableCase
{
    std::string label;
    QByteArray contents;
    // When false, no file is made at the path.
    bool create;
};

class MatUnreadableTest : public testing::TestWithParam<UnreadableCase>
{
};

TEST_P(MatUnreadableTest, FailsWithoutTreeAndSaysWhy)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("data.mat"));
    if (GetParam().create) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().contents);
    }
    MatFileReader reader(path);
    // A failed read leaves no root and sets an error string, but adds no messages.
    EXPECT_FALSE(reader.read());
    EXPECT_EQ(reader.root, nullptr);
    EXPECT_FALSE(reader.errorString.isEmpty());
    EXPECT_TRUE(reader.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, MatUnreadableTest,
                         testing::Values(UnreadableCase{"Missing", {}, false},
                                         UnreadableCase{"Text", QByteArray("t,x\n0,1\n1,2\n", 12), true}),
                         CaseLabel());

} // namespace
