/*
 * Tests VrxFileWriter and VrxFileReader on their own. The parameterised suites write each fixture
 * tree, read it back and compare the dumpTree text. They also spoil a tree or an input file and
 * check the exact error text, and that the old file is left byte for byte. Other tests cover scale
 * links, reserved attribute names, values large enough to be written in pieces, statistics worked
 * out while reading, and readers on several threads. After failing or heavy work,
 * `hdf5MutexIsFree` checks that no code path kept the global HDF5 lock.
 */
#include "attribute.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "hdf5mutex.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include "caselabel.h"
#include "qtprinters.h"
#include "treedump.h"
#include "vrxfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Every way out of a read or write leaves the HDF5 lock free.
bool hdf5MutexIsFree()
{
    // If tryLock fails, something still holds the lock; if it succeeds, the lock is given back at
    // once so the check leaves no trace.
    if (!hdf5Mutex.tryLock())
        return false;
    hdf5Mutex.unlock();
    return true;
}

// Keeps everything a reader reports, so a test can still use it after the reader is gone; the tree
// is owned here.
struct ReadResult
{
    std::unique_ptr<File> root;
    QStringList messages;
    QString errorString;
    QStringList itemsLostOnSave;
};

ReadResult readVrx(const QString &path)
{
    VrxFileReader reader(path);
    const bool ok = reader.read();
    // read() must report success exactly when it set a root, on both good and bad files.
    EXPECT_EQ(ok, reader.root != nullptr);
    return {std::unique_ptr<File>(reader.root), reader.messages, reader.errorString, reader.itemsLostOnSave};
}

// The label names each instance of the suite through the CaseLabel name generator.
struct RoundTripRow
{
    std::string label;
    std::function<File *()> build;
};

// std::function lets one column hold both a lambda and the plain fixture functions.
const RoundTripRow roundTripRows[] = {
    {"empty_root", [] { return new File; }},
    {"rich_tree", makeRichTree},
    {"shapes", makeShapeTree},
    {"text_beyond_ascii", makeTextTree},
};

class VrxRoundTrip : public testing::TestWithParam<RoundTripRow>
{
protected:
    QTemporaryDir folder;
};

TEST_P(VrxRoundTrip, ReadsBackTheTreeThatWasWritten)
{
    std::unique_ptr<File> tree(GetParam().build());
    // A space and a non-ASCII letter in the name check how the path is encoded on both write and
    // read.
    const QString path = folder.filePath(QStringLiteral("run \u00e4.vrx"));
    VrxFileWriter writer(tree.get(), path);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    EXPECT_TRUE(writer.messages.isEmpty()) << writer.messages.join('\n').toStdString();
    EXPECT_TRUE(writer.errorString.isEmpty());

    ReadResult result = readVrx(path);
    ASSERT_TRUE(result.root);
    EXPECT_TRUE(result.messages.isEmpty()) << result.messages.join('\n').toStdString();
    // A file the editor wrote is read whole: saving over it again asks nothing.
    EXPECT_TRUE(result.itemsLostOnSave.isEmpty()) << result.itemsLostOnSave.join('\n').toStdString();
    EXPECT_EQ(dumpTree(result.root.get()), dumpTree(tree.get()));
    // The reader names the root after the file's name and keeps the full path apart.
    EXPECT_EQ(result.root->name, QStringLiteral("run \u00e4.vrx"));
    EXPECT_EQ(result.root->filePath, path);
    // Only the target is left in the folder: no temporary file stays behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"run \u00e4.vrx"});
}

// One instance per row of roundTripRows, named by its label.
INSTANTIATE_TEST_SUITE_P(Fixtures, VrxRoundTrip, testing::ValuesIn(roundTripRows), CaseLabel());

class VrxWriterTest : public testing::Test
{
protected:
    // Reads a whole file for byte comparison; a file that cannot be opened yields the text
    // "<missing>" rather than empty bytes.
    QByteArray contents(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir folder;
    // `folder` is declared first, so it exists before this initialiser calls filePath on it;
    // swapping the two members would break that.
    QString path = folder.filePath(QStringLiteral("out.vrx"));
};

TEST_F(VrxWriterTest, SavingOverAFileReplacesItEntirely)
{
    std::unique_ptr<File> rich(makeRichTree());
    ASSERT_TRUE(VrxFileWriter(rich.get(), path).write());
    std::unique_ptr<File> small(new File);
    addDataset(small.get(), QStringLiteral("only"), Dataset::Float64, {1}, {1});
    // The second write goes to the same path; the read must show only the small tree, with nothing
    // left of the rich one.
    ASSERT_TRUE(VrxFileWriter(small.get(), path).write());
    ReadResult result = readVrx(path);
    ASSERT_TRUE(result.root);
    EXPECT_EQ(dumpTree(result.root.get()), dumpTree(small.get()));
}

struct FailingTreeRow
{
    std::string label;
    std::function<void(File *)> spoil;
    const char *errorStart;
};

// Each row adds one bad item to the shape tree, and the writer must stop with an error that begins
// with errorStart.
const FailingTreeRow failingTrees[] = {
    {"rank_above_the_limit",
     [](File *root) {
         auto *group = new Group(QStringLiteral("g"));
         root->addChild(group);
         // QVector<int>(33, 1) gives 33 dimensions of length 1, so a single value at rank 33, one
         // past HDF5's limit of 32.
         addDataset(group, QStringLiteral("wide"), Dataset::Float64, QVector<int>(33, 1), {1});
     },
     "The dataset /g/wide has 33 dimensions; at most 32 can be written"},
    {"slash_in_a_dataset_name",
     [](File *root) { addDataset(root, QStringLiteral("a/b"), Dataset::Float64, {1}, {1}); },
     "The name of /a/b cannot be written"},
    {"empty_attribute_name",
     [](File *root) { root->addChild(new Attribute(QString(), QStringLiteral("v"))); },
     "An attribute of / cannot be written: its name is empty"},
    {"empty_dataset_name_in_the_root",
     [](File *root) { addDataset(root, QString(), Dataset::Float64, {1}, {1}); },
     "An object in / cannot be written: its name is empty"},
    {"empty_group_name_in_a_group",
     [](File *root) {
         auto *outer = new Group(QStringLiteral("outer"));
         root->addChild(outer);
         outer->addChild(new Group(QString()));
     },
     "An object in /outer cannot be written: its name is empty"},
    {"empty_attribute_name_of_a_dataset",
     [](File *root) {
         Dataset *dataset = addDataset(root, QStringLiteral("d"), Dataset::Float64, {1}, {1});
         dataset->addChild(new Attribute(QString(), QStringLiteral("v")));
     },
     "An attribute of /d cannot be written: its name is empty"},
};

class VrxWriterFailure : public testing::TestWithParam<FailingTreeRow>
{
protected:
    QTemporaryDir folder;
};

// A good file is written first and its bytes kept; the failed save over it must leave those bytes,
// no temporary file and a free lock.
TEST_P(VrxWriterFailure, KeepsTheOldFileAndNamesTheStep)
{
    const QString path = folder.filePath(QStringLiteral("keep.vrx"));
    std::unique_ptr<File> old(makeRichTree());
    ASSERT_TRUE(VrxFileWriter(old.get(), path).write());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    std::unique_ptr<File> tree(makeShapeTree());
    GetParam().spoil(tree.get());
    VrxFileWriter writer(tree.get(), path);
    EXPECT_FALSE(writer.write());
    // Only the start of the error is fixed, so the writer may add detail after it.
    EXPECT_TRUE(writer.errorString.startsWith(QString::fromUtf8(GetParam().errorStart)))
        << writer.errorString.toStdString();

    EXPECT_TRUE(hdf5MutexIsFree());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.vrx"});
}

INSTANTIATE_TEST_SUITE_P(Trees, VrxWriterFailure, testing::ValuesIn(failingTrees), CaseLabel());

TEST_F(VrxWriterTest, AFolderThatDoesNotExistFailsTheSave)
{
    File root;
    // The writer does not create the missing "missing" folder, so the save fails with some error
    // text.
    VrxFileWriter writer(&root, folder.filePath(QStringLiteral("missing/out.vrx")));
    EXPECT_FALSE(writer.write());
    EXPECT_FALSE(writer.errorString.isEmpty());
}

TEST_F(VrxWriterTest, ScaleLinksTheFileCannotHoldAreLeftOutWithAMessage)
{
    // Four links: /data points to a scale in a different File, /self to itself, and /scaled scale,
    // itself a scale, to /scale; only the first three break a rule.
    File root;
    File elsewhere;
    Dataset *foreign = addDataset(&elsewhere, QStringLiteral("foreign"), Dataset::Float64, {2}, {0, 1});
    foreign->isScale = true;
    Dataset *self = addDataset(&root, QStringLiteral("self"), Dataset::Float64, {2}, {0, 1});
    self->scales = {self};
    Dataset *data = addDataset(&root, QStringLiteral("data"), Dataset::Float64, {2}, {5, 6});
    data->scales = {foreign};
    Dataset *scale = addDataset(&root, QStringLiteral("scale"), Dataset::Float64, {2}, {0, 1});
    scale->isScale = true;
    Dataset *scaled = addDataset(&root, QStringLiteral("scaled scale"), Dataset::Float64, {2}, {0, 1});
    scaled->isScale = true;
    scaled->scales = {scale};

    VrxFileWriter writer(&root, path);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    // Dimensions are counted from 1 in messages, so scales index 0 is "dimension 1", and the
    // messages come in name order, not in the order the datasets were added.
    EXPECT_EQ(writer.messages,
              QStringList({"The scale link of dimension 1 of /data was not written: the scale is not part of the file",
                           "The scale link of dimension 1 of /scaled scale was not written: the dataset is itself a "
                           "scale",
                           "The scale link of dimension 1 of /self was not written: a dataset cannot be its own "
                           "scale"}));
    ReadResult result = readVrx(path);
    ASSERT_TRUE(result.root);
    // QList::value gives nullptr for an empty list, so each dataset passes whether it read back no
    // links or a null one.
    for (Dataset *dataset : result.root->datasets())
        EXPECT_EQ(dataset->scales.value(0), nullptr) << dataset->name.toStdString();
}

TEST_F(VrxWriterTest, ALinkedDatasetBecomesAScale)
{
    File root;
    // axis is not marked as a scale; being linked is enough for it to be written as one.
    Dataset *axis = addDataset(&root, QStringLiteral("axis"), Dataset::Float64, {2}, {0, 1});
    Dataset *data = addDataset(&root, QStringLiteral("data"), Dataset::Float64, {2}, {5, 6});
    data->scales = {axis};
    ASSERT_TRUE(VrxFileWriter(&root, path).write());
    ReadResult result = readVrx(path);
    ASSERT_TRUE(result.root);
    Dataset *readAxis = result.root->findDataset(QStringLiteral("/axis"));
    ASSERT_NE(readAxis, nullptr);
    EXPECT_TRUE(readAxis->isScale);
    // Becoming a scale does not give it a display name.
    EXPECT_TRUE(readAxis->displayName.isEmpty());
    EXPECT_EQ(result.root->findDataset(QStringLiteral("/data"))->scales.value(0), readAxis);
}

TEST_F(VrxWriterTest, UserAttributesNamedLikeReservedOnesReplaceThem)
{
    File root;
    auto *group = new Group(QStringLiteral("g"));
    group->comment = QStringLiteral("own comment");
    // The group has both its own comment and an attribute named COMMENT; the attribute's value
    // wins and does not stay as an attribute.
    group->addChild(new Attribute(QStringLiteral("COMMENT"), QStringLiteral("attribute comment")));
    root.addChild(group);
    Dataset *data = addDataset(&root, QStringLiteral("d"), Dataset::Float64, {1}, {1});
    // A dataset attribute named UNIT likewise becomes the dataset's unit on reading.
    data->addChild(new Attribute(QStringLiteral("UNIT"), QStringLiteral("m")));
    ASSERT_TRUE(VrxFileWriter(&root, path).write());

    ReadResult result = readVrx(path);
    ASSERT_TRUE(result.root);
    Group *readGroup = result.root->findGroup(QStringLiteral("/g"));
    ASSERT_NE(readGroup, nullptr);
    EXPECT_EQ(readGroup->comment, QStringLiteral("attribute comment"));
    EXPECT_TRUE(readGroup->attributes().isEmpty());
    Dataset *readData = result.root->findDataset(QStringLiteral("/d"));
    ASSERT_NE(readData, nullptr);
    EXPECT_EQ(readData->unit, QStringLiteral("m"));
    EXPECT_TRUE(readData->attributes().isEmpty());
}

// Values larger than the pieces the writer hands on to the disk while it
// writes, of sizes that split pieces unevenly, come back whole.
TEST_F(VrxWriterTest, LargeValuesReadBackWhole)
{
    std::unique_ptr<File> tree(new File);
    // (5 << 20) + 7 = 5,242,887 and (3 << 20) + 1 = 3,145,729 values, sizes that do not divide
    // evenly into pieces.
    const int counts[] = {(5 << 20) + 7, (3 << 20) + 1};
    for (int i = 0; i < 2; ++i) {
        auto *dataset = new Dataset(QStringLiteral("d%1").arg(i), i == 0 ? Dataset::Float64 : Dataset::Int32,
                                    {counts[i]});
        for (int k = 0; k < counts[i]; ++k)
            dataset->storeValue({k}, (k * 7 + i) % 1000003);
        dataset->unit = QStringLiteral("m");
        tree->addChild(dataset);
    }
    ASSERT_TRUE(VrxFileWriter(tree.get(), path).write());

    ReadResult result = readVrx(path);
    ASSERT_TRUE(result.root);
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("/d%1").arg(i);
        const Dataset *dataset = result.root->findDataset(name);
        ASSERT_NE(dataset, nullptr) << name.toStdString();
        EXPECT_EQ(dataset->unit, QStringLiteral("m"));
        // The whole value arrays are compared, not just their sizes.
        EXPECT_TRUE(dataset->data == tree->findDataset(name)->data) << name.toStdString();
    }
    EXPECT_TRUE(hdf5MutexIsFree());
}

// Large datasets have their statistics scanned beside the read; each must
// still end up with the statistics of its own values.
TEST(VrxReader, ReadDatasetsCarryTheStatisticsOfTheirValues)
{
    // (1 << 20) + 3 = 1,048,579 values per large dataset.
    const int count = (1 << 20) + 3;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::unique_ptr<File> tree(new File);
    auto *group = new Group(QStringLiteral("g"));
    tree->addChild(group);
    struct Expected
    {
        const char *path;
        double minimum;
        double maximum;
        bool monotonic;
    };
    // dip gets -7 at index 524,289 and NaN at its last index, so its largest value is at index
    // 1,048,577: 524,288.5. The NaN is expected to play no part in minimum or maximum. falling
    // runs from count down to 1, and a steadily falling series is expected to report monotonic as
    // false.
    const Expected expected[] = {
        {"/rising", 0, (count - 1) * 0.5, true},
        {"/g/dip", -7, (count - 2) * 0.5, false},
        {"/g/falling", 1, count, false},
        {"/small", -1, 2, false},
    };
    auto *rising = new Dataset(QStringLiteral("rising"), Dataset::Float64, {count});
    auto *dip = new Dataset(QStringLiteral("dip"), Dataset::Float64, {count});
    auto *falling = new Dataset(QStringLiteral("falling"), Dataset::Int32, {count});
    for (int i = 0; i < count; ++i) {
        rising->storeValue({i}, i * 0.5);
        dip->storeValue({i}, i * 0.5);
        falling->storeValue({i}, count - i);
    }
    dip->storeValue({count / 2}, -7);
    dip->storeValue({count - 1}, nan);
    tree->addChild(rising);
    group->addChild(dip);
    group->addChild(falling);
    // small, {2, -1, 0}, gives minimum -1 and maximum 2 and is neither rising nor falling.
    addDataset(tree.get(), QStringLiteral("small"), Dataset::Float32, {3}, {2, -1, 0});
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.vrx"));
    ASSERT_TRUE(VrxFileWriter(tree.get(), path).write());

    ReadResult result = readVrx(path);
    ASSERT_TRUE(result.root);
    for (const Expected &row : expected) {
        const Dataset *dataset = result.root->findDataset(QLatin1String(row.path));
        ASSERT_NE(dataset, nullptr) << row.path;
        EXPECT_EQ(dataset->minimum, row.minimum) << row.path;
        EXPECT_EQ(dataset->maximum, row.maximum) << row.path;
        EXPECT_EQ(dataset->monotonic, row.monotonic) << row.path;
    }
    EXPECT_TRUE(hdf5MutexIsFree());
}

struct UnreadableCase
{
    const char *label;
    // Makes the path in the folder; nothing made means a path that does not exist.
    void (*make)(const QString &path);
    const char *errorString;
};

// The parameter alone describes each case; no fixture state is needed.
class UnreadableVrx : public testing::TestWithParam<UnreadableCase>
{
};

TEST_P(UnreadableVrx, IsNotReadAndTheErrorSaysWhy)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.vrx"));
    GetParam().make(path);
    VrxFileReader reader(path);
    EXPECT_FALSE(reader.read());
    EXPECT_EQ(reader.root, nullptr);
    // The whole error text must match, so each kind of bad input has its own wording.
    EXPECT_EQ(reader.errorString, QString::fromLatin1(GetParam().errorString));
    EXPECT_TRUE(hdf5MutexIsFree());
}

// A text file and an empty file give the same error; a folder and a missing path each have their
// own.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableVrx,
    testing::Values(UnreadableCase{"TextFile",
                                   [](const QString &path) {
                                       QFile file(path);
                                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                       file.write("not an HDF5 file\n");
                                   },
                                   "The file could not be read: it is not an HDF5 file"},
                    UnreadableCase{"EmptyFile",
                                   [](const QString &path) {
                                       QFile file(path);
                                       // Opening for writing alone leaves a file of zero bytes.
                                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                   },
                                   "The file could not be read: it is not an HDF5 file"},
                    UnreadableCase{"Folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); },
                                   "The file could not be read: it is a folder"},
                    UnreadableCase{"Missing", [](const QString &) {}, "The file could not be read: it does not exist"}),
    CaseLabel());

// Four threads each read the same file five times at once; every tree they build must match the
// one that was written.
TEST(VrxReader, ReadersOnSeveralThreadsBuildTheSameTree)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shared.vrx"));
    std::unique_ptr<File> tree(makeRichTree());
    ASSERT_TRUE(VrxFileWriter(tree.get(), path).write());

    constexpr int threads = 4;
    std::vector<QString> dumps(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        // Each thread writes only its own slot in dumps, so the threads share no mutable data; a
        // slot stays empty if every read fails, and the comparison then catches it.
        workers.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                VrxFileReader reader(path);
                if (reader.read())
                    dumps[size_t(i)] = dumpTree(reader.root);
                // On a failed read root is null, and deleting null does nothing.
                delete reader.root;
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    for (const QString &dump : dumps)
        EXPECT_EQ(dump, dumpTree(tree.get()));
}

} // namespace
