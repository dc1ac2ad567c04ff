/*
 * Checks that the VRX reader and writer agree with outside HDF5 tools. A Python script run through
 * python3 makes a file that the reader must turn into the tree `makeH5pyTree` builds. A second
 * script prints each file the writer makes, and that printout is compared line by line with the
 * expected text. h5dump must also open every fixture tree once written. Each test works in the
 * fixture's own `QTemporaryDir`, and `runAndCollect` gathers the tool's output so that a failed
 * assertion shows it.
 */
#include "attribute.h"
#include "dataset.h"
#include "file.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include "externalprogram.h"
#include "qtprinters.h"
#include "treedump.h"
#include "vrxfixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString python = QStringLiteral("/usr/bin/python3");
// The folder holding make_fixture.py and describe_file.py comes from the build as the macro
// VRX_H5PY_SCRIPTS.
const QString scripts = QStringLiteral(VRX_H5PY_SCRIPTS);

// Standard output, and on failure standard error too, for the failure message.
bool runAndCollect(const QString &program, const QStringList &arguments, QString *output)
{
    QByteArray standardOutput;
    QString errors;
    const bool ok = runProgram(program, arguments, standardOutput, errors);
    *output = QString::fromUtf8(standardOutput) + (ok ? QString() : errors);
    return ok;
}

// The tree that make_fixture.py writes, as the reader must build it.
File *makeH5pyTree()
{
    // The caller owns the returned tree; each test wraps it in a unique_ptr.
    auto *root = new File;
    root->comment = QStringLiteral("made with h5py");
    root->addChild(new Attribute(QStringLiteral("author"), QStringLiteral("lab \u00b5")));
    // Both axes are marked as scales so that temperature can link them below: 3 values for its
    // second dimension, 2 for its first.
    Dataset *columns = addDataset(root, QStringLiteral("columns"), Dataset::Float64, {3}, {0.5, 1, 1.5});
    columns->isScale = true;
    Dataset *rows = addDataset(root, QStringLiteral("rows"), Dataset::Float64, {2}, {1, 2});
    rows->isScale = true;
    rows->displayName = QStringLiteral("Row");

    auto *group = new Group(QStringLiteral("group"));
    group->comment = QStringLiteral("outer group");
    // On a group, NAME is not taken as a display name, so it must come back as a plain attribute,
    // as the describe_file.py line for /group shows.
    group->addChild(new Attribute(QStringLiteral("NAME"), QStringLiteral("a group's NAME stays an attribute")));
    root->addChild(group);
    auto *inner = new Group(QStringLiteral("inner"));
    group->addChild(inner);
    // Both ends of the 32-bit integer range check that the values pass through h5py without being
    // clipped.
    addDataset(inner, QStringLiteral("counts"), Dataset::Int32, {2, 3}, {1, -2, 3, 2147483647, -2147483648.0, 0});

    Dataset *temperature = addDataset(group, QStringLiteral("temperature"), Dataset::Float32, {2, 3},
                                      {280.5, 281.25, 290, -1.5, 0, 3.75});
    // In the file these fields become the reserved attributes UNIT, DISPLAY_UNIT,
    // RELATIVE_QUANTITY, NAME and COMMENT, as the /group/temperature line of the describe test
    // expects.
    temperature->unit = QStringLiteral("K");
    temperature->displayUnit = QStringLiteral("degC");
    temperature->relativeQuantity = true;
    temperature->displayName = QStringLiteral("Coolant \u00b0C");
    temperature->comment = QStringLiteral("inlet");
    temperature->addChild(new Attribute(QStringLiteral("sensor"), QStringLiteral("PT100")));
    // The order follows the dimensions: index 0 (length 2) links rows, which has 2 values, and
    // index 1 (length 3) links columns, which has 3.
    temperature->scales = {rows, columns};
    return root;
}

class VrxInterop : public testing::Test
{
protected:
    QTemporaryDir folder;
};

TEST_F(VrxInterop, ReadsAFileMadeWithH5py)
{
    const QString path = folder.filePath(QStringLiteral("h5py.h5"));
    QString output;
    // make_fixture.py takes the path of the file to create as its only argument.
    ASSERT_TRUE(runAndCollect(python, {scripts + QStringLiteral("/make_fixture.py"), path}, &output))
        << output.toStdString();

    VrxFileReader reader(path);
    ASSERT_TRUE(reader.read()) << reader.errorString.toStdString();
    // The reader hands its tree over; the unique_ptr frees it even when a later expectation fails.
    std::unique_ptr<File> root(reader.root);
    // The fixture's unit on a group is the one thing the tree cannot keep.
    EXPECT_EQ(reader.messages,
              QStringList{QStringLiteral("The attribute UNIT of the group /group was left out: only datasets keep it")});
    std::unique_ptr<File> expected(makeH5pyTree());
    EXPECT_EQ(dumpTree(root.get()), dumpTree(expected.get()));
}

TEST_F(VrxInterop, H5pyReadsTheFileWeWrite)
{
    // A space and a non-ASCII letter in the name check that the path reaches HDF5 and Python
    // intact.
    const QString path = folder.filePath(QStringLiteral("ours \u00e9.vrx"));
    std::unique_ptr<File> tree(makeH5pyTree());
    VrxFileWriter writer(tree.get(), path);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();

    QString output;
    ASSERT_TRUE(runAndCollect(python, {scripts + QStringLiteral("/describe_file.py"), path}, &output))
        << output.toStdString();
    // Scales carry the HDF5 dimension-scale mark CLASS='DIMENSION_SCALE', links show as "dim N ->
    // path" lines, and columns has no display name, so its NAME is empty.
    const QString expected = QString::fromUtf8(
        "/ group COMMENT='made with h5py' author='lab \u00b5'\n"
        "/columns float64 (3,) [0.5, 1.0, 1.5] scale CLASS='DIMENSION_SCALE' NAME=''\n"
        "/group group COMMENT='outer group' NAME=\"a group's NAME stays an attribute\"\n"
        "/group/inner group \n"
        "/group/inner/counts int32 (2, 3) [[1, -2, 3], [2147483647, -2147483648, 0]] \n"
        "/group/temperature dim 0 -> /rows\n"
        "/group/temperature dim 1 -> /columns\n"
        "/group/temperature float32 (2, 3) [[280.5, 281.25, 290.0], [-1.5, 0.0, 3.75]] COMMENT='inlet' "
        "DISPLAY_UNIT='degC' NAME='Coolant \u00b0C' RELATIVE_QUANTITY='TRUE' UNIT='K' sensor='PT100'\n"
        "/rows float64 (2,) [1.0, 2.0] scale CLASS='DIMENSION_SCALE' NAME='Row'\n");
    EXPECT_EQ(output, expected);
}

TEST_F(VrxInterop, ARootWithoutCommentGivesAnEmptyRootGroup)
{
    const QString path = folder.filePath(QStringLiteral("empty.vrx"));
    File root;
    ASSERT_TRUE(VrxFileWriter(&root, path).write());
    QString output;
    ASSERT_TRUE(runAndCollect(python, {scripts + QStringLiteral("/describe_file.py"), path}, &output))
        << output.toStdString();
    // An empty comment writes no COMMENT attribute, so the root line ends right after "group ".
    EXPECT_EQ(output, QStringLiteral("/ group \n"));
}

TEST_F(VrxInterop, H5dumpReadsEveryFixtureWeWrite)
{
    // All four builders share one path, so each write replaces the file left by the one before.
    for (File *(*build)() : {makeRichTree, makeShapeTree, makeTextTree, makeH5pyTree}) {
        std::unique_ptr<File> tree(build());
        const QString path = folder.filePath(QStringLiteral("dumped.vrx"));
        VrxFileWriter writer(tree.get(), path);
        ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
        QString output;
        EXPECT_TRUE(runAndCollect(QStringLiteral("h5dump"), {path}, &output)) << output.toStdString();
        // A zero exit alone is not enough: the dump must begin with the HDF5 header that names
        // this file, and only the first 200 characters are shown on failure.
        EXPECT_TRUE(output.startsWith(QStringLiteral("HDF5 \"") + path)) << output.left(200).toStdString();
    }
}

} // namespace
