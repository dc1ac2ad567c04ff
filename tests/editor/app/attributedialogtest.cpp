/*
 * Google Test checks of AttributeDialog and EditAttributeCommand on trees that buildTree makes
 * from line form and that dumpTree turns into text for comparison. The dialog is checked for its
 * title and fields on a new or existing attribute, and for leaving the tree alone on reject. After
 * accept, the command it makes goes to expectUndoableEdit along with the dumps taken before and
 * expected after. The last tests cover long values and an attribute outside any tree.
 */
#include "attribute.h"
#include "attributedialog.h"
#include "caselabel.h"
#include "dialogfields.h"
#include "editcommands.h"
#include "file.h"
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

// The edit cases below list this tree with one entry changed, in the same order: attributes b and
// d of /g first, then /g/a with its attribute unit, then /g/c.
const QStringList sample = {
    "G /g",
    "A /g/b v=2",
    "A /g/d v=4",
    "D /g/a dims=2 data=1,2",
    "A /g/a/unit v=m",
    "G /g/c",
};

Attribute *attributeAt(File *tree, const char *path)
{
    // qobject_cast gives null when the path finds no attribute.
    return qobject_cast<Attribute *>(tree->findObject(QString::fromLatin1(path)));
}

TEST(AttributeDialog, StartsEmptyForANewAttributeAndCreatesItFromTheFields)
{
    AttributeDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Attribute"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(hasFixedFrame(dialog));
    EXPECT_EQ(field<QLineEdit>(dialog, "nameLineEdit")->text(), QString());
    EXPECT_EQ(field<QLineEdit>(dialog, "valueLineEdit")->text(), QString());

    field<QLineEdit>(dialog, "nameLineEdit")->setText(QStringLiteral("gain"));
    field<QLineEdit>(dialog, "valueLineEdit")->setText(QStringLiteral("1.5 dB"));
    // createAttribute is called after accept, and the test owns the result through unique_ptr; the
    // attribute comes out detached, with no parent and no children.
    dialog.accept();
    const std::unique_ptr<Attribute> created(dialog.createAttribute());
    EXPECT_EQ(created->name, QStringLiteral("gain"));
    EXPECT_EQ(created->value(), QStringLiteral("1.5 dB"));
    EXPECT_EQ(created->parent(), nullptr);
    EXPECT_TRUE(created->children.isEmpty());
}

struct TitleCase
{
    const char *label;
    const char *path;
    const char *title;
};

class AttributeDialogTitle : public testing::TestWithParam<TitleCase>
{
};

TEST_P(AttributeDialogTitle, NamesTheAttributeAndItsHolderAndShowsItsFields)
{
    NodeKeeper keeper;
    // One attribute sits under the root and two under the dataset /g/d, one of them with %2 in its
    // name.
    File *tree = keeper.keep(buildTree({"A /top v=t", "G /g", "D /g/d", "A /g/d/x%2y v=odd", "A /g/d/n v=v"}));
    Attribute *attribute = attributeAt(tree, GetParam().path);
    // The tree is dumped before the dialog exists, so any change made by opening, editing or
    // rejecting the dialog shows in the comparison.
    const QString before = dumpTree(tree);

    AttributeDialog dialog(attribute);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(GetParam().title));
    EXPECT_EQ(field<QLineEdit>(dialog, "nameLineEdit")->text(), attribute->name);
    EXPECT_EQ(field<QLineEdit>(dialog, "valueLineEdit")->text(), attribute->value());

    // The fields are the dialog's own: editing them and cancelling leaves the tree alone.
    field<QLineEdit>(dialog, "nameLineEdit")->setText(QStringLiteral("other"));
    field<QLineEdit>(dialog, "valueLineEdit")->setText(QStringLiteral("other"));
    dialog.reject();
    EXPECT_EQ(dumpTree(tree), before);
}

// Each title names the attribute and its holder's path, which is / for the root.
INSTANTIATE_TEST_SUITE_P(Cases, AttributeDialogTitle,
                         testing::Values(TitleCase{"UnderTheRoot", "/top", "Attribute top in /"},
                                         TitleCase{"UnderADataset", "/g/d/n", "Attribute n in /g/d"},
                                         // The holder's path replaces a "%2" in the name as well.
                                         TitleCase{"PercentTwoInName", "/g/d/x%2y", "Attribute x/g/dy in /g/d"}),
                         CaseLabel());

struct EditCase
{
    const char *label;
    const char *path;
    const char *newName;
    const char *newValue;
    QStringList expected;
};

class AttributeEdit : public testing::TestWithParam<EditCase>
{
};

TEST_P(AttributeEdit, RedoAppliesTheDialogsFieldsAndUndoRestoresTheTree)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    const QString before = dumpTree(tree);
    // The expected lines are built and dumped too, so both sides compare in the same text form.
    const std::unique_ptr<File> expectedTree(buildTree(GetParam().expected));
    const QString after = dumpTree(expectedTree.get());
    Attribute *attribute = attributeAt(tree, GetParam().path);

    AttributeDialog dialog(attribute);
    field<QLineEdit>(dialog, "nameLineEdit")->setText(QString::fromUtf8(GetParam().newName));
    field<QLineEdit>(dialog, "valueLineEdit")->setText(QString::fromUtf8(GetParam().newValue));
    dialog.accept();

    // The command is made from the accepted fields and passed on with both dumps.
    expectUndoableEdit(dialog.createCommand(attribute), tree, before, after);
}

// Unchanged expects the sample itself, and ValueOnly stores an empty value as v=. The sort cases
// move a renamed attribute only among the attributes of /g. EmptyName leaves unit with an empty
// name, dumped as /g/a/.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeEdit,
    testing::Values(
        EditCase{"Unchanged", "/g/b", "b", "2", sample},
        EditCase{"ValueOnly", "/g/d", "d", "", {"G /g", "A /g/b v=2", "A /g/d v=", "D /g/a dims=2 data=1,2",
                                                 "A /g/a/unit v=m", "G /g/c"}},
        // Past its sibling attribute, but still ahead of the dataset and group.
        EditCase{"SortsAfterSibling", "/g/b", "zz", "2", {"G /g", "A /g/d v=4", "A /g/zz v=2",
                                                          "D /g/a dims=2 data=1,2", "A /g/a/unit v=m", "G /g/c"}},
        EditCase{"SortsBeforeSibling", "/g/d", "A", "4", {"G /g", "A /g/A v=4", "A /g/b v=2",
                                                          "D /g/a dims=2 data=1,2", "A /g/a/unit v=m", "G /g/c"}},
        EditCase{"EmptyName", "/g/a/unit", "", "km", {"G /g", "A /g/b v=2", "A /g/d v=4", "D /g/a dims=2 data=1,2",
                                                        "A /g/a/ v=km", "G /g/c"}}),
    CaseLabel());

TEST(AttributeDialog, KeepsALongValueWholeWhenOnlyTheNameChanges)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Attribute *attribute = attributeAt(tree, "/g/b");
    // Only the name is edited; the long value must come out of the command exactly as it was set.
    attribute->setValue(longText(40003));
    AttributeDialog dialog(attribute);
    field<QLineEdit>(dialog, "nameLineEdit")->setText(QStringLiteral("renamed"));
    dialog.accept();

    QUndoStack stack;
    stack.push(dialog.createCommand(attribute));
    EXPECT_EQ(attribute->name, QStringLiteral("renamed"));
    EXPECT_EQ(attribute->value(), longText(40003));
}

TEST(AttributeDialog, TakesWhatIsTypedAtTheEndOfALongValue)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Attribute *attribute = attributeAt(tree, "/g/b");
    attribute->setValue(longText(40003));
    AttributeDialog dialog(attribute);
    // One character typed after the end of the long value must be taken with nothing lost before
    // it.
    typeAtEnd(field<QLineEdit>(dialog, "valueLineEdit"), QStringLiteral("!"));
    dialog.accept();

    QUndoStack stack;
    stack.push(dialog.createCommand(attribute));
    EXPECT_EQ(attribute->value(), longText(40003) + QLatin1Char('!'));
}

TEST(AttributeEdit, WorksOnAnAttributeOutsideATree)
{
    Attribute attribute(QStringLiteral("a"), QStringLiteral("1"));
    // A free-standing attribute with no tree around it: undo brings back both its name and its
    // value.
    EditAttributeCommand command(&attribute, QStringLiteral("b"), QStringLiteral("2"));
    command.redo();
    EXPECT_EQ(attribute.name, QStringLiteral("b"));
    EXPECT_EQ(attribute.value(), QStringLiteral("2"));
    command.undo();
    EXPECT_EQ(attribute.name, QStringLiteral("a"));
    EXPECT_EQ(attribute.value(), QStringLiteral("1"));
}

} // namespace
