/*
 * Tests MatFileReader on result files that writeResultFile builds from a ResultContent. Each
 * variable entry gives a name, a description, a matrix and a column, where a negative column
 * negates the values; start and end give the constants and series the trajectories. Every test
 * writes to a temporary folder, reads the file back, and compares either the whole tree through
 * dumpTree or single datasets found by path. The reader's messages and itemsLostOnSave are checked
 * as well, so that faulty entries are reported and skipped while the rest loads.
 */
#include "caselabel.h"
#include "file.h"
#include "group.h"
#include "matfilereader.h"
#include "matfixtures.h"
#include "qtprinters.h"
#include "resultfilewriter.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <matio.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

struct LayoutCase
{
    std::string label;
    bool transposed;
    bool singleConstants;
};

class ResultFileLayoutTest : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(ResultFileLayoutTest, RebuildsTheModelVariables)
{
    const LayoutCase &row = GetParam();
    ResultContent content;
    content.transposed = row.transposed;
    content.singleConstants = row.singleConstants;
    // Columns pick series by their absolute value minus one: c (2) takes series[1], d (-3) takes
    // series[2] negated to -1, -2, -3, and gear (4) takes series[3].
    content.variables = {
        {QStringLiteral("time"), QStringLiteral("Time [s]"), 0, 1},
        {QStringLiteral("a.b.c"), QStringLiteral("Temperature [K]"), 2, 2},
        {QStringLiteral("a.b.d"), QStringLiteral("Speed [m/s|km/h]"), 2, -3},
        {QStringLiteral("gear"), QStringLiteral("Gear [:#(type=Integer)]"), 2, 4},
        {QStringLiteral("p"), QStringLiteral("Mass [kg]"), 1, 2},
        {QStringLiteral("q"), QStringLiteral("Inverted"), 1, -1},
    };
    content.start = {2, 5};
    content.end = {2, 6};
    content.series = {{0, 0.5, 1}, {300, 301, 302.5}, {1, 2, 3}, {1.9, -2.7, 3}};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("result.mat"));
    writeResultFile(path, content);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);

    // With singleConstants every real variable, trajectories too, is expected as Float32; gear
    // stays Int32.
    const Dataset::DataType real = row.singleConstants ? Dataset::Float32 : Dataset::Float64;
    File expected;
    auto *time = makeDataset(QStringLiteral("time"), real, {3}, {0, 0.5, 1});
    time->isScale = true;
    time->unit = QStringLiteral("s");
    // The time variable's comment is expected as "Simulation time", not the "Time" its description
    // gives.
    time->comment = QStringLiteral("Simulation time");
    expected.addChild(time);
    auto *a = new Group(QStringLiteral("a"));
    auto *b = new Group(QStringLiteral("b"));
    auto *c = makeDataset(QStringLiteral("c"), real, {3}, {300, 301, 302.5});
    c->unit = QStringLiteral("K");
    c->comment = QStringLiteral("Temperature");
    // Each trajectory gets time as its first scale; the constants p and q have no dimensions and
    // no scale.
    c->scales[0] = time;
    auto *d = makeDataset(QStringLiteral("d"), real, {3}, {-1, -2, -3});
    d->unit = QStringLiteral("m/s");
    d->displayUnit = QStringLiteral("km/h");
    d->comment = QStringLiteral("Speed");
    d->scales[0] = time;
    b->addChild(c);
    b->addChild(d);
    a->addChild(b);
    expected.addChild(a);
    // Gear's marker makes it Int32, and 1.9, -2.7, 3 are expected as 1, -2, 3, cut toward zero.
    auto *gear = makeDataset(QStringLiteral("gear"), Dataset::Int32, {3}, {1, -2, 3});
    gear->comment = QStringLiteral("Gear");
    gear->scales[0] = time;
    expected.addChild(gear);
    // binNormal takes the first row of data_1, binTrans its second column.
    auto *p = makeDataset(QStringLiteral("p"), real, {}, {row.transposed ? 6.0 : 5.0});
    p->unit = QStringLiteral("kg");
    p->comment = QStringLiteral("Mass");
    expected.addChild(p);
    // q's column -1 takes the first constant, 2 in both start and end, negated to -2.
    auto *q = makeDataset(QStringLiteral("q"), real, {}, {-2});
    q->comment = QStringLiteral("Inverted");
    expected.addChild(q);

    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
    // A well-formed file gives no messages at all.
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResultFileLayoutTest,
                         testing::Values(LayoutCase{"BinNormalDouble", false, false},
                                         LayoutCase{"BinNormalSingle", false, true},
                                         LayoutCase{"BinTransDouble", true, false},
                                         LayoutCase{"BinTransSingle", true, true}),
                         CaseLabel());

// Trajectories of more than a megabyte are read in several pieces.
TEST_P(ResultFileLayoutTest, LongTrajectoriesKeepEveryValue)
{
    // 40000 doubles are 320000 bytes per series, and four series are 1280000 bytes, more than a
    // megabyte.
    const int points = 40000;
    ResultContent content;
    content.transposed = GetParam().transposed;
    content.variables = {
        {QStringLiteral("time"), QString(), 0, 1},
        {QStringLiteral("x"), QString(), 2, 3},
        {QStringLiteral("y"), QString(), 2, -2},
        {QStringLiteral("z"), QString(), 2, 4},
    };
    content.series = QVector<QVector<double>>(4, QVector<double>(points));
    for (int s = 0; s < 4; ++s)
        for (int p = 0; p < points; ++p)
            content.series[s][p] = s * 100000 + p;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("long.mat"));
    writeResultFile(path, content);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    const struct
    {
        const char *path;
        int series;
        double sign;
    } expected[] = {{"/time", 0, 1}, {"/x", 2, 1}, {"/y", 1, -1}, {"/z", 3, 1}};
    for (const auto &variable : expected) {
        const Dataset *dataset = root->findDataset(QString::fromLatin1(variable.path));
        ASSERT_NE(dataset, nullptr) << variable.path;
        ASSERT_EQ(dataset->count, points);
        for (int p = 0; p < points; ++p)
            ASSERT_EQ(dataset->value(p), variable.sign * content.series[variable.series][p]) << variable.path << p;
    }
}

TEST(ResultFileTest, FaultyEntriesGiveMessagesAndTheRestLoads)
{
    ResultContent content;
    content.transposed = true;
    content.variables = {
        {QStringLiteral("before"), QStringLiteral("listed before the time"), 2, 2},
        {QStringLiteral("time"), QStringLiteral("Time [s]"), 0, 1},
        {QStringLiteral("nanMatrix"), QString(), nan, 1},
        {QStringLiteral("nanColumn"), QString(), 2, nan},
        {QStringLiteral("zero"), QString(), 2, 0},
        {QStringLiteral("far"), QString(), 2, -99},
        {QStringLiteral("farConstant"), QString(), 1, 3},
        {QStringLiteral("huge"), QString(), 2, 1e300},
        {QStringLiteral("undescribed"), QString(), 2, 1},
    };
    // Eight descriptions for nine variables leave the last one, 'undescribed', with none.
    content.descriptionCount = 8;
    content.start = {1};
    content.end = {1};
    // Only two series exist: time takes {0, 1} and column 2 takes {7, 8}, so every other column is
    // out of range.
    content.series = {{0, 1}, {7, 8}};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("faulty.mat"));
    writeResultFile(path, content);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    File expected;
    // 'before' loads with its values even though it is listed ahead of the time variable, and in
    // the expected tree it has no time scale.
    auto *before = makeDataset(QStringLiteral("before"), Dataset::Float64, {2}, {7, 8});
    before->comment = QStringLiteral("listed before the time");
    expected.addChild(before);
    auto *time = makeDataset(QStringLiteral("time"), Dataset::Float64, {2}, {0, 1});
    time->isScale = true;
    time->unit = QStringLiteral("s");
    time->comment = QStringLiteral("Simulation time");
    expected.addChild(time);
    EXPECT_EQ(dumpTree(root.get()), dumpTree(&expected));
    // One message per skipped variable, in the order of the variable list.
    EXPECT_EQ(reader.messages, QStringList({
                                   QStringLiteral("Cannot load 'nanMatrix' (data index out of range)"),
                                   QStringLiteral("Cannot load 'nanColumn' (data index out of range)"),
                                   QStringLiteral("Cannot load 'zero' (data index out of range)"),
                                   QStringLiteral("Cannot load 'far' (data index out of range)"),
                                   QStringLiteral("Cannot load 'farConstant' (data index out of range)"),
                                   QStringLiteral("Cannot load 'huge' (data index out of range)"),
                                   QStringLiteral("Cannot load 'undescribed' (no description or data information)"),
                               }));
    // A save over the file writes a plain MAT 5 file: what the read left out
    // goes, and so do the result-file layout and every description, unit and time link.
    EXPECT_EQ(reader.itemsLostOnSave,
              QStringList({QStringLiteral("The file is a MAT 4 file; a save writes it as a MAT 5 file")})
                  + reader.messages
                  + QStringList({
                      QStringLiteral("The result-file variables Aclass, name, description, dataInfo, data_1 and "
                                     "data_2 (a save writes the model variables in their place)"),
                      QStringLiteral("/before (a save keeps its values, not its description, unit or time scale)"),
                      QStringLiteral("/time (a save keeps its values, not its description, unit or time scale)"),
                  }));
}

TEST(ResultFileTest, MissingTimeVariableIsReported)
{
    ResultContent content;
    content.variables = {{QStringLiteral("x"), QString(), 2, 1}};
    content.series = {{4, 5}};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notime.mat"));
    writeResultFile(path, content);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    const Dataset *x = root->findDataset(QStringLiteral("/x"));
    ASSERT_NE(x, nullptr);
    // Without a time variable, x still loads but has no scale, and one message says why.
    EXPECT_EQ(x->scales.value(0), nullptr);
    EXPECT_EQ(reader.messages, QStringList{QStringLiteral("The result file has no time variable")});
}

TEST(ResultFileTest, GroupsFollowTheDottedNames)
{
    ResultContent content;
    content.variables = {
        {QStringLiteral("a"), QString(), 1, 1},      {QStringLiteral("a.x"), QString(), 1, 1},
        {QStringLiteral("a.y"), QString(), 1, 1},    {QStringLiteral("der(m.n)"), QString(), 1, 1},
        {QStringLiteral("u..v"), QString(), 1, 1},   {QStringLiteral("w/z.k"), QString(), 1, 1},
    };
    content.start = {1};
    content.end = {1};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("groups.mat"));
    writeResultFile(path, content);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    QStringList paths;
    const std::function<void(const Object *)> collect = [&](const Object *node) {
        for (const Object *child : node->children) {
            // Groups get " group" appended, so a group and a dataset on the same path can be told
            // apart in the list.
            paths << child->path() + (qobject_cast<const Group *>(child) ? QStringLiteral(" group") : QString());
            collect(child);
        }
    };
    // The names split at every dot, even inside parentheses ("der(m.n)"), a double dot gives a
    // group with an empty name, and a slash stays inside a group name ("w/z").
    collect(root.get());
    // The dataset 'a' comes first, so every 'a.*' name makes a group 'a' of its own.
    EXPECT_EQ(paths, QStringList({QStringLiteral("/a"), QStringLiteral("/a group"), QStringLiteral("/a/x"),
                                  QStringLiteral("/a group"), QStringLiteral("/a/y"), QStringLiteral("/der(m group"),
                                  QStringLiteral("/der(m/n)"), QStringLiteral("/u group"), QStringLiteral("/u/ group"),
                                  QStringLiteral("/u//v"), QStringLiteral("/w/z group"), QStringLiteral("/w/z/k")}));
}

TEST(ResultFileTest, OtherVersionReadsAsPlainVariables)
{
    ResultContent content;
    // With another version the result-file layout is not recognized, so the raw matrices load
    // under their own names and no model variable appears.
    content.version = QStringLiteral("1.0");
    content.variables = {{QStringLiteral("time"), QString(), 0, 1}};
    content.series = {{0, 1}};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("old.mat"));
    writeResultFile(path, content);

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_NE(root->findDataset(QStringLiteral("/data_2")), nullptr);
    EXPECT_NE(root->findDataset(QStringLiteral("/dataInfo")), nullptr);
    EXPECT_EQ(root->findObject(QStringLiteral("/time")), nullptr);
}

// The file ends inside data_2: no trajectory gets zeros for the values it
// lacks; the plain import lists the variables and names the short one.
TEST(ResultFileTest, TrajectoriesCutShortGiveAMessageNotZeros)
{
    ResultContent content;
    content.variables = {{QStringLiteral("time"), QString(), 0, 1}, {QStringLiteral("x"), QString(), 2, 2}};
    content.series = {{0, 1, 2}, {4, 5, 6}};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cut.mat"));
    writeResultFile(path, content);
    QFile file(path);
    // Eight bytes are one double, so the file now ends one value short inside data_2.
    ASSERT_TRUE(file.resize(file.size() - 8));

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    // Neither the trajectory nor data_2 itself loads, while dataInfo, which the cut does not
    // reach, still does.
    EXPECT_EQ(root->findObject(QStringLiteral("/x")), nullptr);
    EXPECT_EQ(root->findObject(QStringLiteral("/data_2")), nullptr);
    EXPECT_NE(root->findDataset(QStringLiteral("/dataInfo")), nullptr);
    EXPECT_TRUE(reader.messages.contains(QStringLiteral("Cannot load data_2 (data cannot be read)")))
        << qPrintable(reader.messages.join(QLatin1Char('\n')));
}

} // namespace
