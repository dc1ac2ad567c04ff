#include "caselabel.h"
#include "dialogfields.h"
#include "editcommands.h"
#include "file.h"
#include "group.h"
#include "groupdialog.h"
#include "nodekeeper.h"
#include "qtprinters.h"
#include "treedump.h"
#include "treefromlines.h"
#include "undoableedit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QUndoStack>

#include <memory>

namespace {

const QStringList sample = {
    "G /a",
    "D /b dims=2 data=5,6",
    "G /c c=old",
    "A /c/x v=1",
    "D /c/d",
};

TEST(GroupDialog, StartsEmptyForANewGroupAndCreatesItFromTheFields)
{
    GroupDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Group"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(hasFixedFrame(dialog));
    EXPECT_EQ(field<QLineEdit>(dialog, "nameLineEdit")->text(), QString());
    EXPECT_EQ(field<QLineEdit>(dialog, "commentLineEdit")->text(), QString());
    EXPECT_TRUE(field<QLineEdit>(dialog, "nameLineEdit")->isEnabled());

    field<QLineEdit>(dialog, "nameLineEdit")->setText(QStringLiteral("runs"));
    field<QLineEdit>(dialog, "commentLineEdit")->setText(QStringLiteral("all runs"));
    dialog.accept();
    const std::unique_ptr<Group> created(dialog.createGroup());
    EXPECT_EQ(created->name, QStringLiteral("runs"));
    EXPECT_EQ(created->comment, QStringLiteral("all runs"));
    EXPECT_EQ(created->parent(), nullptr);
    EXPECT_TRUE(created->children.isEmpty());
}

TEST(GroupDialog, ShowsAGroupsPathNameAndComment)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    GroupDialog dialog(tree->findGroup(QStringLiteral("/c")));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Group /c"));
    EXPECT_EQ(field<QLineEdit>(dialog, "nameLineEdit")->text(), QStringLiteral("c"));
    EXPECT_EQ(field<QLineEdit>(dialog, "commentLineEdit")->text(), QStringLiteral("old"));
    EXPECT_TRUE(field<QLineEdit>(dialog, "nameLineEdit")->isEnabled());
}

TEST(GroupDialog, EditingTheRootChangesOnlyItsComment)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    tree->setFilePath(QStringLiteral("/tmp/run.vrx"));
    tree->comment = QStringLiteral("before");

    GroupDialog dialog(tree);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Group /"));
    EXPECT_EQ(field<QLineEdit>(dialog, "nameLineEdit")->text(), QStringLiteral("run.vrx"));
    EXPECT_FALSE(field<QLineEdit>(dialog, "nameLineEdit")->isEnabled());
    field<QLineEdit>(dialog, "commentLineEdit")->setText(QStringLiteral("after"));
    dialog.accept();

    QUndoStack stack;
    stack.push(dialog.createCommand(tree));
    EXPECT_EQ(tree->name, QStringLiteral("run.vrx"));
    EXPECT_EQ(tree->comment, QStringLiteral("after"));
    stack.undo();
    EXPECT_EQ(tree->name, QStringLiteral("run.vrx"));
    EXPECT_EQ(tree->comment, QStringLiteral("before"));
}

TEST(GroupDialog, KeepsALongCommentWholeWhenOnlyTheNameChanges)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Group *group = tree->findGroup(QStringLiteral("/c"));
    group->comment = longText(33003);
    GroupDialog dialog(group);
    field<QLineEdit>(dialog, "nameLineEdit")->setText(QStringLiteral("renamed"));
    dialog.accept();

    QUndoStack stack;
    stack.push(dialog.createCommand(group));
    EXPECT_EQ(group->name, QStringLiteral("renamed"));
    EXPECT_EQ(group->comment, longText(33003));
}

TEST(GroupDialog, TakesWhatIsTypedAtTheEndOfALongComment)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Group *group = tree->findGroup(QStringLiteral("/c"));
    group->comment = longText(33003);
    GroupDialog dialog(group);
    typeAtEnd(field<QLineEdit>(dialog, "commentLineEdit"), QStringLiteral("!"));
    dialog.accept();

    QUndoStack stack;
    stack.push(dialog.createCommand(group));
    EXPECT_EQ(group->comment, longText(33003) + QLatin1Char('!'));
}

struct EditCase
{
    const char *label;
    const char *newName;
    const char *newComment;
    QStringList expected;
};

class GroupEdit : public testing::TestWithParam<EditCase>
{
};

TEST_P(GroupEdit, RedoAppliesTheDialogsFieldsAndUndoRestoresTheTree)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    const QString before = dumpTree(tree);
    const std::unique_ptr<File> expectedTree(buildTree(GetParam().expected));
    const QString after = dumpTree(expectedTree.get());
    Group *group = tree->findGroup(QStringLiteral("/c"));

    GroupDialog dialog(group);
    field<QLineEdit>(dialog, "nameLineEdit")->setText(QString::fromUtf8(GetParam().newName));
    field<QLineEdit>(dialog, "commentLineEdit")->setText(QString::fromUtf8(GetParam().newComment));
    dialog.accept();

    EditGroupCommand *command = dialog.createCommand(group);
    EXPECT_EQ(command->object(), group);
    expectUndoableEdit(command, tree, before, after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupEdit,
    testing::Values(
        EditCase{"Unchanged", "c", "old", sample},
        EditCase{"CommentOnly", "c", "", {"G /a", "D /b dims=2 data=5,6", "G /c", "A /c/x v=1", "D /c/d"}},
        // Groups and datasets share one run, so the group passes the dataset.
        EditCase{"SortsBeforeADataset", "B0", "old",
                 {"G /a", "G /B0 c=old", "A /B0/x v=1", "D /B0/d", "D /b dims=2 data=5,6"}},
        // A sibling's name is taken as typed; the renamed group goes after it.
        EditCase{"SiblingsName", "a", "old",
                 {"G /a", "G /a c=old", "A /a/x v=1", "D /a/d", "D /b dims=2 data=5,6"}},
        EditCase{"EmptyName", "", "old", {"G / c=old", "A //x v=1", "D //d", "G /a", "D /b dims=2 data=5,6"}}),
    CaseLabel());

} // namespace
