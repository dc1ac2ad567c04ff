/*
 * Tests MatFileWriter by reading its files back. scipy.io.loadmat, run through a Python script,
 * and MatFileReader each compare them with the tree that was saved, and raw matio reads check the
 * element order. Other tests cover what the writer refuses: equal or empty names, groups nested
 * past 256 levels and a path it cannot create. A refused save must leave the old file's bytes as
 * they were. The writer must also give a warning for each name MAT programs do not accept. Each
 * MatRoundTripTest test runs once for MAT 5 and once for MAT 7.3.
 */
#include "attribute.h"
#include "caselabel.h"
#include "externalprogram.h"
#include "file.h"
#include "filebytes.h"
#include "group.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matfixtures.h"
#include "qtprinters.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <matio.h>

#include <functional>
#include <memory>

namespace {

// Describes every variable of a MAT file as scipy.io.loadmat sees it: class,
// shape and values in row-major (C) order, text, or the fields of a structure.
const char *const scipyDescription = R"(
import json
import sys
import numpy as np
import scipy.io as sio

def describe(value):
    if isinstance(value, np.ndarray) and value.dtype.names:
        element = value[0, 0]
        return {'shape': list(value.shape),
                'fields': {name: describe(element[name]) for name in value.dtype.names}}
    if isinstance(value, np.ndarray) and value.dtype.kind == 'U':
        return {'text': ''.join(value.flatten().tolist()), 'shape': list(value.shape)}
    return {'class': str(value.dtype), 'shape': list(value.shape),
            'values': [float(v) for v in value.flatten(order='C')]}

data = sio.loadmat(sys.argv[1])
print(json.dumps({name: describe(value) for name, value in data.items() if not name.startswith('__')}))
)";

// A tree with every kind of node, including what MAT does not keep.
std::unique_ptr<File> sampleTree(bool withExtras)
{
    // With withExtras the tree also gets a scale, units, comments, a display unit, a relative
    // quantity and a dimension scale. The round trip compares with sampleTree(false), so a read
    // gives none of these back.
    auto root = std::make_unique<File>();
    root->addChild(new Attribute(QStringLiteral("text"), QStringLiteral("h\u00e9llo \u20ac \U0001F600")));
    root->addChild(new Attribute(QStringLiteral("ascii"), QStringLiteral("abc")));
    auto *time = makeDataset(QStringLiteral("time"), Dataset::Float64, {3}, {0, 0.5, 1});
    auto *a234 = makeDataset(QStringLiteral("a234"), Dataset::Float64, {2, 3, 4}, indexedValues234());
    if (withExtras) {
        time->isScale = true;
        time->unit = QStringLiteral("s");
        time->comment = QStringLiteral("the time");
        a234->displayUnit = QStringLiteral("km");
        a234->relativeQuantity = true;
    }
    root->addChild(time);
    root->addChild(a234);
    auto *signal = makeDataset(QStringLiteral("signal"), Dataset::Float32, {3}, {1.5, -2, 3});
    if (withExtras)
        signal->scales[0] = time;
    root->addChild(signal);
    addDataset(root.get(), QStringLiteral("counts"), Dataset::Int32, {2, 3}, {1, 2, 3, 4, 5, -6});
    addDataset(root.get(), QStringLiteral("scalar"), Dataset::Float64, {}, {3.25});
    auto *group = new Group(QStringLiteral("g"));
    if (withExtras)
        group->comment = QStringLiteral("a group");
    addDataset(group, QStringLiteral("x"), Dataset::Int32, {}, {7});
    auto *inner = new Group(QStringLiteral("y"));
    inner->addChild(new Attribute(QStringLiteral("z"), QStringLiteral("zz")));
    group->addChild(inner);
    root->addChild(group);
    return root;
}

QJsonObject describeWithScipy(const QString &path)
{
    QByteArray output;
    QString errors;
    // The script reads the MAT path from sys.argv[1] and prints one JSON object.
    if (!runPython(QString::fromUtf8(scipyDescription), {path}, output, errors)) {
        // A non-fatal failure; the empty object returned then also fails the caller's comparison.
        ADD_FAILURE() << errors.toStdString();
        return {};
    }
    return QJsonDocument::fromJson(output).object();
}

QJsonArray jsonValues(const QVector<double> &values)
{
    QJsonArray array;
    for (double value : values)
        array.append(value);
    return array;
}

// Builds the entry the script gives for a numeric array; kind is the numpy dtype name, such as
// "float64".
QJsonObject numeric(const char *kind, const QVector<int> &shape, const QVector<double> &values)
{
    QJsonArray extents;
    for (int extent : shape)
        extents.append(extent);
    return {{QStringLiteral("class"), QString::fromLatin1(kind)},
            {QStringLiteral("shape"), extents},
            {QStringLiteral("values"), jsonValues(values)}};
}

QJsonObject text(const QString &value)
{
    // loadmat returns a MAT text as a one-element array of str, so its shape is [1].
    return {{QStringLiteral("text"), value}, {QStringLiteral("shape"), QJsonArray{1}}};
}

QJsonObject structure(const QJsonObject &fields)
{
    // loadmat gives a struct as a 1 x 1 array, so the shape is [1, 1].
    return {{QStringLiteral("shape"), QJsonArray{1, 1}}, {QStringLiteral("fields"), fields}};
}

TEST(MatFileWriterTest, ScipyReadsTheSameClassesShapesAndValues)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.mat"));
    const std::unique_ptr<File> tree = sampleTree(true);
    MatFileWriter writer(tree.get(), path, MAT_FT_MAT5);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();

    // MAT keeps at least two extents. A dataset of 3 comes back as [3, 1] and a scalar as [1, 1].
    // a234 is compared in C order, as the script flattens with order='C'.
    const QJsonObject expected = {
        {QStringLiteral("text"), text(QStringLiteral("h\u00e9llo \u20ac \U0001F600"))},
        {QStringLiteral("ascii"), text(QStringLiteral("abc"))},
        {QStringLiteral("time"), numeric("float64", {3, 1}, {0, 0.5, 1})},
        {QStringLiteral("a234"), numeric("float64", {2, 3, 4}, indexedValues234())},
        {QStringLiteral("signal"), numeric("float32", {3, 1}, {1.5, -2, 3})},
        {QStringLiteral("counts"), numeric("int32", {2, 3}, {1, 2, 3, 4, 5, -6})},
        {QStringLiteral("scalar"), numeric("float64", {1, 1}, {3.25})},
        {QStringLiteral("g"),
         structure({{QStringLiteral("x"), numeric("int32", {1, 1}, {7})},
                    {QStringLiteral("y"), structure({{QStringLiteral("z"), text(QStringLiteral("zz"))}})}})},
    };
    // Compares the JSON text, so a mismatch prints both documents in full. QJsonObject keys are
    // kept sorted, so the order of insertion does not matter.
    EXPECT_EQ(QJsonDocument(describeWithScipy(path)).toJson().toStdString(),
              QJsonDocument(expected).toJson().toStdString());
}

TEST(MatFileWriterTest, StoresColumnMajorOrder)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("order.mat"));
    File tree;
    addDataset(&tree, QStringLiteral("m"), Dataset::Float64, {2, 3}, {1, 2, 3, 4, 5, 6});
    MatFileWriter writer(&tree, path, MAT_FT_MAT5);
    ASSERT_TRUE(writer.write());

    mat_t *file = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    ASSERT_NE(file, nullptr);
    matvar_t *variable = Mat_VarRead(file, "m");
    ASSERT_NE(variable, nullptr);
    const double *stored = static_cast<const double *>(variable->data);
    // Rows 1 2 3 and 4 5 6 of the 2 x 3 tree are stored column by column.
    EXPECT_EQ(QVector<double>(stored, stored + 6), QVector<double>({1, 4, 2, 5, 3, 6}));
    Mat_VarFree(variable);
    Mat_Close(file);
}

struct RoundTripCase
{
    std::string label;
    int version;
    // What a save over the file read back changes: the editor writes MAT 5.
    QStringList savedChanges;
};

class MatRoundTripTest : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(MatRoundTripTest, ReadsBackNamesShapesAndValuesOnly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("round.mat"));
    const std::unique_ptr<File> tree = sampleTree(true);
    MatFileWriter writer(tree.get(), path, GetParam().version);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    // The sample tree's names all qualify, so the writer has no warnings.
    EXPECT_TRUE(writer.messages.isEmpty());

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(sampleTree(false).get()));
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join(QLatin1Char('\n')).toStdString();
    // Compared in order, unlike the reader tests, as there is at most one entry.
    EXPECT_EQ(reader.itemsLostOnSave, GetParam().savedChanges);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, MatRoundTripTest,
    testing::Values(RoundTripCase{"Mat5", MAT_FT_MAT5, {}},
                    RoundTripCase{"Mat73", MAT_FT_MAT73,
                                  {QStringLiteral("The file is a MAT 7.3 file; a save writes it as a MAT 5 file")}}),
    CaseLabel());

// Arrays of more than a megabyte are read in pieces; the variables after them must still be found.
TEST_P(MatRoundTripTest, LargeArraysAndTheVariablesAfterThem)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.mat"));
    File tree;
    // 150000 doubles, so a alone is 1.2 MB, over a megabyte.
    QVector<double> values(300 * 500);
    for (int i = 0; i < values.size(); ++i)
        values[i] = i * 0.25;
    addDataset(&tree, QStringLiteral("a"), Dataset::Float64, {300, 500}, values);
    addDataset(&tree, QStringLiteral("b"), Dataset::Float32, {2, 150, 1000}, values + values);
    addDataset(&tree, QStringLiteral("c"), Dataset::Int32, {310000}, values + values + values);
    addDataset(&tree, QStringLiteral("r"), Dataset::Float64, {1, 300000}, values + values);
    // Small variables after the large ones, which the read must still find.
    addDataset(&tree, QStringLiteral("z"), Dataset::Float64, {2}, {1, 2});
    tree.addChild(new Attribute(QStringLiteral("note"), QStringLiteral("after")));
    MatFileWriter writer(&tree, path, GetParam().version);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&tree));
    EXPECT_TRUE(reader.messages.isEmpty());
}

TEST(MatFileWriterTest, Mat4LeavesGroupsOutWithAMessage)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("v4.mat"));
    File tree;
    // The é must read back from the MAT 4 text too.
    tree.addChild(new Attribute(QStringLiteral("note"), QStringLiteral("caf\u00e9")));
    addDataset(&tree, QStringLiteral("m"), Dataset::Float64, {2, 3}, {1, 2, 3, 4, 5, 6});
    tree.addChild(new Group(QStringLiteral("g")));
    MatFileWriter writer(&tree, path, MAT_FT_MAT4);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    EXPECT_EQ(writer.messages,
              QStringList{QStringLiteral("'g' cannot be saved (structures are not supported in MAT v4)")});

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    File expected;
    expected.addChild(new Attribute(QStringLiteral("note"), QStringLiteral("caf\u00e9")));
    addDataset(&expected, QStringLiteral("m"), Dataset::Float64, {2, 3}, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
}

// Empty arrays and texts, and a group of no members.
std::unique_ptr<File> emptyNodesTree(bool withGroup, bool mat4 = false)
{
    // MAT 4 arrays all read back as double.
    auto root = std::make_unique<File>();
    // The text comes back as a null string, and every array with a zero extent comes back with no
    // values.
    root->addChild(new Attribute(QStringLiteral("blank"), QString()));
    addDataset(root.get(), QStringLiteral("none"), Dataset::Float64, {0}, {});
    addDataset(root.get(), QStringLiteral("noRows"), mat4 ? Dataset::Float64 : Dataset::Int32, {0, 3}, {});
    addDataset(root.get(), QStringLiteral("noColumns"), mat4 ? Dataset::Float64 : Dataset::Float32, {2, 0}, {});
    if (withGroup) {
        auto *group = new Group(QStringLiteral("nothing"));
        group->addChild(new Attribute(QStringLiteral("blank"), QString()));
        addDataset(group, QStringLiteral("none"), Dataset::Float64, {0}, {});
        root->addChild(group);
        // A group with no members at all.
        root->addChild(new Group(QStringLiteral("hollow")));
    }
    return root;
}

TEST_P(MatRoundTripTest, EmptyArraysTextsAndGroupsReadBack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("empty.mat"));
    const std::unique_ptr<File> tree = emptyNodesTree(true);
    MatFileWriter writer(tree.get(), path, GetParam().version);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(tree.get()));
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join(QLatin1Char('\n')).toStdString();
}

TEST(MatFileWriterTest, Mat4EmptyArraysAndTextsReadBack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("empty4.mat"));
    const std::unique_ptr<File> tree = emptyNodesTree(false, true);
    MatFileWriter writer(tree.get(), path, MAT_FT_MAT4);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(tree.get()));
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join(QLatin1Char('\n')).toStdString();
}

TEST(MatFileWriterTest, FailedWriteKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("keep.mat"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    File tree;
    addDataset(&tree, QStringLiteral("x"), Dataset::Float64, {}, {1});
    // Two top-level datasets named x make the save fail.
    addDataset(&tree, QStringLiteral("x"), Dataset::Float64, {}, {2});
    MatFileWriter writer(&tree, path, MAT_FT_MAT5);
    EXPECT_FALSE(writer.write());
    EXPECT_EQ(writer.errorString, QStringLiteral("Cannot write 'x' to the MAT file"));
    EXPECT_EQ(contents(path), QByteArray("old contents"));
    // QDir::Hidden also lists hidden entries, so no file the save made may stay in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.mat")});
}

// Many variables are written in runs; a large array after them and the
// structure at the end must land where a single handle would put them.
TEST(MatFileWriterTest, ManyVariablesReadBackWithScipyAndOurReader)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("many.mat"));
    File tree;
    QJsonObject expected;
    for (int v = 0; v < 2500; ++v) {
        // Zero-padded, v0000 to v2499, so the names sort in index order.
        const QString name = QStringLiteral("v%1").arg(v, 4, 10, QLatin1Char('0'));
        addDataset(&tree, name, Dataset::Float64, {3}, {double(v), 0.5, -1});
        // Each dataset of 3 reads back in scipy as a 3 x 1 column.
        expected.insert(name, numeric("float64", {3, 1}, {double(v), 0.5, -1}));
    }
    QVector<double> values(300 * 400);
    for (int i = 0; i < values.size(); ++i)
        values[i] = i;
    addDataset(&tree, QStringLiteral("w_large"), Dataset::Float64, {300, 400}, values);
    expected.insert(QStringLiteral("w_large"), numeric("float64", {300, 400}, values));
    auto *group = new Group(QStringLiteral("z"));
    group->addChild(new Attribute(QStringLiteral("a"), QStringLiteral("last")));
    tree.addChild(group);
    expected.insert(QStringLiteral("z"), structure({{QStringLiteral("a"), text(QStringLiteral("last"))}}));

    MatFileWriter writer(&tree, path, MAT_FT_MAT5);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    // A direct comparison of JSON objects.
    EXPECT_EQ(describeWithScipy(path), expected);
    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&tree));
}

TEST(MatFileWriterTest, ANameWrittenInAnEarlierRunIsNotWrittenAgain)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("twice.mat"));
    File tree;
    // Equal names sort next to each other: these two fall into different runs.
    for (int v = 0; v < 1000; ++v)
        addDataset(&tree, QStringLiteral("v%1").arg(v, 4, 10, QLatin1Char('0')), Dataset::Float64, {}, {1});
    // A second v0999, added after the other 1000, repeats a name already written.
    addDataset(&tree, QStringLiteral("v0999"), Dataset::Float64, {}, {2});
    MatFileWriter writer(&tree, path, MAT_FT_MAT5);
    EXPECT_FALSE(writer.write());
    EXPECT_EQ(writer.errorString, QStringLiteral("Cannot write 'v0999' to the MAT file"));
    // No old file existed, and the failed save leaves no file behind.
    EXPECT_FALSE(QFile::exists(path));
}

// A tree that would not read back as it is: an empty name, or two members of
// one name in a group. The save fails, names where the object is and keeps
// the old file.
struct UnwritableTreeCase
{
    std::string label;
    std::function<void(File &)> build;
    // The exact errorString the failed write must give.
    QString error;
};

// The rows cover empty names at the top, in a group and in a nested group, and equal names across
// kinds. The error names the holder as a path: "in /" for a member of the root, "of /g/h" for an
// attribute.
const UnwritableTreeCase unwritableTreeCases[] = {
    {"DatasetAtTheTop",
     [](File &tree) {
         addDataset(&tree, QString(), Dataset::Float64, {2}, {0, 1});
         addDataset(&tree, QStringLiteral("volts"), Dataset::Float64, {2}, {5, 6});
     },
     QStringLiteral("An object in / cannot be written: its name is empty")},
    {"AttributeInAGroup",
     [](File &tree) {
         auto *group = new Group(QStringLiteral("g"));
         auto *inner = new Group(QStringLiteral("h"));
         inner->addChild(new Attribute(QString(), QStringLiteral("v")));
         group->addChild(inner);
         tree.addChild(group);
     },
     QStringLiteral("An attribute of /g/h cannot be written: its name is empty")},
    {"GroupInAGroup",
     [](File &tree) {
         auto *group = new Group(QStringLiteral("g"));
         group->addChild(new Group(QString()));
         tree.addChild(group);
     },
     QStringLiteral("An object in /g cannot be written: its name is empty")},
    {"DatasetAndAttributeOfOneNameInAGroup",
     [](File &tree) {
         auto *group = new Group(QStringLiteral("g"));
         addDataset(group, QStringLiteral("x"), Dataset::Float64, {}, {1});
         group->addChild(new Attribute(QStringLiteral("x"), QStringLiteral("v")));
         tree.addChild(group);
     },
     QStringLiteral("Cannot write '/g/x' to the MAT file: /g holds another member of that name")},
    {"GroupAndDatasetOfOneNameInANestedGroup",
     [](File &tree) {
         auto *group = new Group(QStringLiteral("g"));
         auto *inner = new Group(QStringLiteral("h"));
         inner->addChild(new Group(QStringLiteral("y")));
         addDataset(inner, QStringLiteral("y"), Dataset::Int32, {2}, {1, 2});
         group->addChild(inner);
         tree.addChild(group);
     },
     QStringLiteral("Cannot write '/g/h/y' to the MAT file: /g/h holds another member of that name")},
};

class MatUnwritableTreeTest : public testing::TestWithParam<UnwritableTreeCase>
{
};

TEST_P(MatUnwritableTreeTest, FailsTheSaveAndKeepsTheOldFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("names.mat"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    File tree;
    GetParam().build(tree);
    MatFileWriter writer(&tree, path, MAT_FT_MAT5);
    EXPECT_FALSE(writer.write());
    EXPECT_EQ(writer.errorString, GetParam().error);
    EXPECT_EQ(contents(path), QByteArray("old contents"));
}

INSTANTIATE_TEST_SUITE_P(Nodes, MatUnwritableTreeTest, testing::ValuesIn(unwritableTreeCases), CaseLabel());

// `levels` groups, each inside the one before, the innermost holding a dataset.
std::unique_ptr<File> nestedGroups(int levels)
{
    // For example, levels 2 gives /g/g/x, with the dataset in the innermost group.
    auto root = std::make_unique<File>();
    Object *parent = root.get();
    for (int level = 0; level < levels; ++level) {
        auto *group = new Group(QStringLiteral("g"));
        parent->addChild(group);
        parent = group;
    }
    addDataset(parent, QStringLiteral("x"), Dataset::Float64, {2}, {1, 2});
    return root;
}

// The reader takes 256 nested structures: the writer writes as many and
// refuses one more, instead of writing what would not read back.
TEST_P(MatRoundTripTest, GroupsNestedAsDeepAsTheReaderTakesAndNoDeeper)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("deep.mat"));
    const std::unique_ptr<File> deepest = nestedGroups(256);
    MatFileWriter writer(deepest.get(), path, GetParam().version);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(deepest.get()));
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join(QLatin1Char('\n')).toStdString();

    // Kept so the refused save can be shown to leave these bytes unchanged.
    const QByteArray written = contents(path);
    const std::unique_ptr<File> tooDeep = nestedGroups(257);
    MatFileWriter refused(tooDeep.get(), path, GetParam().version);
    EXPECT_FALSE(refused.write());
    QString innermost;
    // 257 "/g" segments: the error names the innermost group, not the dataset inside it.
    for (int level = 0; level < 257; ++level)
        innermost += QStringLiteral("/g");
    EXPECT_EQ(refused.errorString,
              QStringLiteral("Cannot write '%1' to the MAT file: groups nested more than 256 deep cannot be read back")
                  .arg(innermost));
    EXPECT_EQ(contents(path), written);
}

// Names that MAT programs refuse are still written, with a warning for each
// object, so that the user can rename it.
TEST(MatFileWriterTest, NamesThatAreNoMatNamesAreWrittenWithAWarningEach)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("names.mat"));
    // 63 characters are accepted; the 64-character name gets a warning.
    const QString longest = QStringLiteral("n").repeated(63);
    const QString tooLong = QStringLiteral("n").repeated(64);
    File tree;
    addDataset(&tree, QStringLiteral("volt age"), Dataset::Float64, {2}, {1, 2});
    addDataset(&tree, QStringLiteral("a.b"), Dataset::Float64, {}, {3});
    addDataset(&tree, QStringLiteral("1st"), Dataset::Int32, {}, {4});
    addDataset(&tree, tooLong, Dataset::Float32, {}, {5});
    addDataset(&tree, longest, Dataset::Float32, {}, {6});
    addDataset(&tree, QStringLiteral("Volt_2"), Dataset::Float64, {}, {7});
    addDataset(&tree, QStringLiteral("_x"), Dataset::Float64, {}, {8});
    addDataset(&tree, QStringLiteral("caf\u00e9"), Dataset::Float64, {}, {9});
    auto *group = new Group(QStringLiteral("g"));
    group->addChild(new Attribute(QStringLiteral("unit-name"), QStringLiteral("V")));
    addDataset(group, QStringLiteral("ok"), Dataset::Float64, {}, {10});
    tree.addChild(group);
    MatFileWriter writer(&tree, path, MAT_FT_MAT5);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();

    // The same text for each object, with the path of the object put in.
    const auto warning = [](const QString &path) {
        return QStringLiteral("%1 was saved under a name that MAT programs do not accept; rename it to letters, "
                              "digits and underscores, starting with a letter, at most 63 characters")
            .arg(path);
    };
    // In the tree's child order.
    const QStringList expected = {warning(QStringLiteral("/1st")),         warning(QStringLiteral("/_x")),
                                  warning(QStringLiteral("/a.b")),         warning(QStringLiteral("/caf\u00e9")),
                                  warning(QStringLiteral("/g/unit-name")), warning(QLatin1Char('/') + tooLong),
                                  warning(QStringLiteral("/volt age"))};
    EXPECT_EQ(writer.messages, expected);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    // Every object is written under its name as given, so the tree reads back unchanged.
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&tree));
}

TEST(MatFileWriterTest, UncreatableFileSaysWhy)
{
    QTemporaryDir folder;
    File tree;
    // The subdirectory does not exist, so the file cannot be created.
    MatFileWriter writer(&tree, folder.filePath(QStringLiteral("missing/out.mat")), MAT_FT_MAT5);
    EXPECT_FALSE(writer.write());
    EXPECT_FALSE(writer.errorString.isEmpty());
}

} // namespace
