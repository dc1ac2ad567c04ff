/*
 * Tests checkWrittenMatFile on files whose tree differs from the expected one in a single point,
 * or not at all. Each case builds a tree from a Shape with treeOf, writes it as MAT 5 with
 * MatFileWriter, and may then edit the raw bytes of the result. It then checks the file against
 * the tree of the default Shape. The check reads through an open descriptor, the file's size and
 * the list of top-level objects. The test requires acceptance to come with an empty error string
 * and refusal with a non-empty one.
 */
#include "attribute.h"
#include "caselabel.h"
#include "file.h"
#include "group.h"
#include "matfilecheck.h"
#include "matfilewriter.h"
#include "matfixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <matio.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

// The check after a MAT save must refuse every file that does not hold the
// whole tree, also when each tag in it is consistent with what was written,
// as the library leaves a file whose writes it lost.

namespace {

// The defaults give the tree the check expects. Each case changes one field, or edits the bytes
// instead, so that a refusal can be traced to that one difference.
struct Shape
{
    // Extents of dataset a. Their product also sets how many values a holds, so {2, 2} writes four
    // values where the expected tree has six.
    QVector<int> dims = {2, 3};
    Dataset::DataType type = Dataset::Float64;
    QString fieldName = QStringLiteral("b");
    QString text = QStringLiteral("volts");
    // When false, group g ends after its inner group without dataset z, so the file lacks the
    // group's last field.
    bool withLastField = true;
};

std::unique_ptr<File> treeOf(const Shape &shape)
{
    auto root = std::make_unique<File>();
    root->addChild(new Attribute(QStringLiteral("note"), QStringLiteral("n")));
    auto *group = new Group(QStringLiteral("g"));
    QVector<double> values;
    // Values are 0 to count - 1 on both sides, so only the shape can make them differ: the default
    // {2, 3} gives 0 to 5, {2, 2} gives 0 to 3.
    int count = 1;
    for (int extent : shape.dims)
        count *= extent;
    for (int i = 0; i < count; ++i)
        values << i;
    addDataset(group, QStringLiteral("a"), shape.type, shape.dims, values);
    auto *inner = new Group(shape.fieldName);
    inner->addChild(new Attribute(QStringLiteral("unit"), shape.text));
    group->addChild(inner);
    if (shape.withLastField)
        addDataset(group, QStringLiteral("z"), Dataset::Int32, {}, {7});
    root->addChild(group);
    addDataset(root.get(), QStringLiteral("x"), Dataset::Float32, {4}, {1, 2, 3, 4});
    return root;
}

struct CheckCase
{
    std::string label;
    // The tree whose file is checked against the tree of the default shape.
    Shape written;
    // Edits the file's bytes after the write; null leaves the file as written.
    std::function<void(QByteArray &)> change;
    bool accepted;
};

// CutShort and BytesAfterTheEnd write the default shape, so the tree in the file agrees and only
// its byte length does not: one drops the last 8 bytes, the other appends 8 zero bytes.
const CheckCase checkCases[] = {
    {"TheSameTree", {}, nullptr, true},
    {"LastFieldMissing", {{2, 3}, Dataset::Float64, QStringLiteral("b"), QStringLiteral("volts"), false}, nullptr,
     false},
    {"FewerValues", {{2, 2}, Dataset::Float64, QStringLiteral("b"), QStringLiteral("volts"), true}, nullptr, false},
    {"OtherExtents", {{3, 2}, Dataset::Float64, QStringLiteral("b"), QStringLiteral("volts"), true}, nullptr, false},
    {"OtherType", {{2, 3}, Dataset::Float32, QStringLiteral("b"), QStringLiteral("volts"), true}, nullptr, false},
    {"OtherFieldName", {{2, 3}, Dataset::Float64, QStringLiteral("c"), QStringLiteral("volts"), true}, nullptr, false},
    {"ShorterNestedText", {{2, 3}, Dataset::Float64, QStringLiteral("b"), QStringLiteral("volt"), true}, nullptr,
     false},
    {"CutShort", {}, [](QByteArray &bytes) { bytes.chop(8); }, false},
    {"BytesAfterTheEnd", {}, [](QByteArray &bytes) { bytes.append(QByteArray(8, '\0')); }, false},
};

class MatFileCheckTest : public testing::TestWithParam<CheckCase>
{
protected:
    // A fresh temporary directory for each test, removed with the fixture.
    QTemporaryDir folder;
};

TEST_P(MatFileCheckTest, AcceptsOnlyAFileThatHoldsTheWholeTree)
{
    const CheckCase &row = GetParam();
    const QString path = folder.filePath(QStringLiteral("checked.mat"));
    const std::unique_ptr<File> written = treeOf(row.written);
    MatFileWriter writer(written.get(), path, MAT_FT_MAT5);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    if (row.change) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        row.change(bytes);
        // Truncating to zero before writing matters for CutShort: writing the shorter bytes alone
        // would leave the old last 8 bytes in place.
        ASSERT_TRUE(file.resize(0));
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    const std::unique_ptr<File> expected = treeOf(Shape());
    QList<const Object *> variables;
    // The check gets the top-level objects of the default tree, in child order, as the variables
    // it must find.
    for (const Object *child : expected->objects())
        variables << child;
    // O_CLOEXEC keeps the raw descriptor from passing to any child process started while it is
    // open.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    QString error;
    // The size is read after any edit, so it is the size of the bytes the check actually sees.
    const bool accepted = checkWrittenMatFile(descriptor, QFileInfo(path).size(), MAT_FT_MAT5, variables, error);
    ::close(descriptor);
    EXPECT_EQ(accepted, row.accepted) << error.toStdString();
    EXPECT_EQ(error.isEmpty(), row.accepted) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, MatFileCheckTest, testing::ValuesIn(checkCases), CaseLabel());

} // namespace
