/*
 * Tests drag and drop on the tree model, using a fixture built from a document listing of groups
 * (G), datasets (D) and attributes (A). A drag yields DragData that carries the first object and
 * has its path as text. A table of drops checks that canDropMimeData and dropMimeData give the
 * same answer. An accepted drop pushes exactly one MoveObjectCommand, and undoing it brings back
 * the same tree dump. Further tests refuse plain text, drops beside the root and objects of
 * another document, and show that the drop row does not decide the placement.
 */
#include "modelfixture.h"

#include "caselabel.h"
#include "commands.h"
#include "dragdata.h"
#include "qtprinters.h"
#include "treedump.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

namespace {

// "/g/inner" makes it possible to test a group dropped into its own subgroup, and "/h/e/tag" gives
// an attribute to use as a refused target.
const QStringList documentLines = {
    "G /g",  "D /g/d dims=2",   "A /g/d/note v=1", "G /g/inner", "D /g/inner/deep",
    "G /h",  "D /h/e",          "A /h/e/tag v=2",
};

struct DragFixture : ModelFixture
{
    DragFixture()
        : ModelFixture(documentLines)
    {
    }

    std::unique_ptr<QMimeData> drag(const char *path)
    {
        // The model returns new mime data, which the unique_ptr then owns.
        return std::unique_ptr<QMimeData>(treeModel.mimeData({indexAt(QString::fromLatin1(path), 2)}));
    }
};

TEST(Drag, CarriesTheFirstObjectWithItsPathAsText)
{
    DragFixture fixture;
    // Two rows in different columns: only the first one's object travels.
    const QModelIndexList rows = {fixture.indexAt("/g/d", 1), fixture.indexAt("/h")};
    std::unique_ptr<QMimeData> data(fixture.treeModel.mimeData(rows));
    auto *dragData = qobject_cast<DragData *>(data.get());
    ASSERT_NE(dragData, nullptr);
    EXPECT_EQ(dragData->object(), fixture.at("/g/d"));
    EXPECT_EQ(dragData->text(), "/g/d");
    EXPECT_EQ(fixture.treeModel.mimeTypes(), QStringList{"text/plain"});
    EXPECT_EQ(fixture.drag("/g/d/note")->text(), "/g/d/note");
}

TEST(Drag, OfTheRootCarriesTheFilePath)
{
    DragFixture fixture;
    // The root's text is the document's file path, not "/". An empty selection gives no mime data.
    EXPECT_EQ(fixture.drag("/")->text(), "/data/run.vrx");
    EXPECT_EQ(fixture.treeModel.mimeData({}), nullptr);
}

struct DropRow
{
    std::string label;
    const char *dragged;
    const char *target;
    bool accepted;
    // The dragged object's path after the drop.
    const char *pathAfter;
};

class Drop : public testing::TestWithParam<DropRow>
{
};

TEST_P(Drop, MovesOnlyWhereTheKindsFitAndNeverIntoItself)
{
    const DropRow &row = GetParam();
    DragFixture fixture;
    // This dump is compared at the end, after an undo or a refusal, so neither path may leave any
    // trace.
    const QString before = dumpTree(fixture.file);
    Object *dragged = fixture.at(QString::fromLatin1(row.dragged));
    std::unique_ptr<QMimeData> data = fixture.drag(row.dragged);
    const QModelIndex target = fixture.indexAt(QString::fromLatin1(row.target), 3);

    EXPECT_EQ(fixture.treeModel.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, target), row.accepted);
    EXPECT_EQ(fixture.treeModel.dropMimeData(data.get(), Qt::MoveAction, -1, -1, target), row.accepted);

    // IntoItsOwnParent is accepted and pushes one command, even though the path stays "/g/d".
    EXPECT_EQ(fixture.undoStack.count(), row.accepted ? 1 : 0);
    EXPECT_EQ(dragged->path(), row.pathAfter);
    if (row.accepted) {
        EXPECT_NE(dynamic_cast<const MoveObjectCommand *>(fixture.undoStack.command(0)), nullptr);
        fixture.undoStack.undo();
    }
    EXPECT_EQ(dumpTree(fixture.file), before);
}

// A drop is refused when the target cannot hold the dragged kind, is an attribute, or is the
// dragged group or lies below it. The root can never be dragged.
INSTANTIATE_TEST_SUITE_P(
    Rows, Drop,
    testing::Values(DropRow{"GroupIntoGroup", "/g/inner", "/h", true, "/h/inner"},
                    DropRow{"DatasetIntoRoot", "/h/e", "/", true, "/e"},
                    DropRow{"AttributeIntoDataset", "/g/d/note", "/h/e", true, "/h/e/note"},
                    DropRow{"AttributeIntoGroup", "/g/d/note", "/g", true, "/g/note"},
                    DropRow{"IntoItsOwnParent", "/g/d", "/g", true, "/g/d"},
                    DropRow{"DatasetIntoDataset", "/g/d", "/h/e", false, "/g/d"},
                    DropRow{"GroupIntoDataset", "/g/inner", "/h/e", false, "/g/inner"},
                    DropRow{"IntoAttribute", "/g/d/note", "/h/e/tag", false, "/g/d/note"},
                    DropRow{"GroupIntoItself", "/g", "/g", false, "/g"},
                    DropRow{"GroupIntoItsSubgroup", "/g", "/g/inner", false, "/g"},
                    DropRow{"RootIntoGroup", "/", "/g", false, "/"}),
    CaseLabel());

TEST(Drop, RefusesForeignDataAndRowsBesideTheRoot)
{
    DragFixture fixture;
    // The text names a real object, but plain QMimeData is not DragData, so it is refused.
    QMimeData text;
    text.setText(QStringLiteral("/g/d"));
    const QModelIndex group = fixture.indexAt("/h");
    EXPECT_FALSE(fixture.treeModel.canDropMimeData(&text, Qt::MoveAction, -1, -1, group));
    EXPECT_FALSE(fixture.treeModel.dropMimeData(&text, Qt::MoveAction, -1, -1, group));

    std::unique_ptr<QMimeData> data = fixture.drag("/g/d");
    // A row and column under the invalid index means a drop between top-level rows rather than
    // into an object.
    EXPECT_FALSE(fixture.treeModel.canDropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(fixture.treeModel.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_EQ(fixture.undoStack.count(), 0);
    EXPECT_EQ(fixture.treeModel.supportedDropActions(), Qt::CopyAction | Qt::MoveAction);
}

TEST(Drop, RefusesObjectsOfAnotherDocument)
{
    // Both fixtures load the same listing, so the paths match. Only the object's identity tells
    // the two documents apart.
    DragFixture here;
    DragFixture there;
    const QString before = dumpTree(here.file);
    std::unique_ptr<QMimeData> data = there.drag("/h/e");
    const QModelIndex group = here.indexAt("/g");
    EXPECT_FALSE(here.treeModel.canDropMimeData(data.get(), Qt::MoveAction, -1, -1, group));
    EXPECT_FALSE(here.treeModel.dropMimeData(data.get(), Qt::MoveAction, -1, -1, group));
    EXPECT_EQ(here.undoStack.count(), 0);
    EXPECT_EQ(dumpTree(here.file), before);
    // The refused object stays under its own document's root.
    EXPECT_EQ(there.at("/h/e")->root(), there.file);
}

TEST(Drop, IgnoresTheRowAndColumnBesideTheTarget)
{
    DragFixture fixture;
    std::unique_ptr<QMimeData> data = fixture.drag("/h/e");
    const QModelIndex group = fixture.indexAt("/g");
    // Row 0 would put the object first. The check below finds it at index 1 instead.
    ASSERT_TRUE(fixture.treeModel.dropMimeData(data.get(), Qt::CopyAction, 0, 2, group));
    // The child order, not the drop row, places the object.
    EXPECT_EQ(fixture.at("/g")->children.indexOf(fixture.at("/g/e")), 1);
}

} // namespace
