/*
 * Checks the editor's undoable tree commands against text descriptions of trees. Each round-trip
 * case builds a tree with buildTree, makes a command against the live tree, pushes it on a
 * QUndoStack and compares dumpTree text after redo, after undo and after a second redo.
 * expectSoundTree checks the tree's structure at each of those steps. Nodes made outside the tree,
 * and the trees themselves, are handed to a NodeKeeper. Further tests check that refused moves
 * leave the stack empty and the tree as it was, when commands capture old state, and which links
 * they keep.
 */
#include "attribute.h"
#include "caselabel.h"
#include "commands.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "nodekeeper.h"
#include "qtprinters.h"
#include "treechecks.h"
#include "treedump.h"
#include "treefromlines.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// The shared starting tree, one node per line as kind, path and key=value settings. /g/s is a
// scale linked from the first dimension of /g/d and from /h/e, so deleting, moving or renaming it
// has links to update.
const QStringList sample = {
    "G /g c=group",
    "D /g/s dims=3 data=0,1,2 scale=1 label=time unit=s",
    "D /g/d type=f32 dims=3x2 data=1,2,3,4,5,6 scales=/g/s,- unit=m label=dist c=measured",
    "A /g/d/note v=hello",
    "D /g/x type=i32 dims=2 data=7,8",
    "G /h",
    "A /h/a v=1",
    "D /h/e dims=3 data=9,8,7 scales=/g/s",
    "D /h/z type=i32 data=4",
};

// The sample with lines replaced (a line that starts like an old one's first two
// words takes its place), dropped (a path prefixed with "-") or appended (new
// paths, and any line prefixed with "+").
QStringList edited(const QStringList &changes)
{
    QStringList lines = sample;
    for (const QString &change : changes) {
        if (change.startsWith(QLatin1Char('-'))) {
            const QString gone = change.mid(1);
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [&](const QString &l) {
                                           // Only the second word, the path, is compared. A match
                                           // on the path plus '/' also drops every descendant, so
                                           // "-/g" removes /g/s but would leave a sibling such as
                                           // /gx.
                                           const QString path = l.section(QLatin1Char(' '), 1, 1);
                                           return path == gone || path.startsWith(gone + QLatin1Char('/'));
                                       }),
                        lines.end());
            continue;
        }
        if (change.startsWith(QLatin1Char('+'))) {
            // A "+" line is appended even when its kind and path already exist, which is how the
            // duplicate cases describe a second node of the same name.
            lines << change.mid(1);
            continue;
        }
        // A replacement matches on kind and path followed by a space, so "G /g c=new" (head "G /g
        // ") replaces "G /g c=group" but not a line for "/gx". An unmatched line is appended.
        const QString head = change.section(QLatin1Char(' '), 0, 1) + QLatin1Char(' ');
        auto at = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(head); });
        if (at != lines.end())
            *at = change;
        else
            lines << change;
    }
    return lines;
}

Dataset *datasetAt(File *tree, const char *path)
{
    return tree->findDataset(QString::fromLatin1(path));
}

Object *objectAt(File *tree, const char *path)
{
    return tree->findObject(QString::fromLatin1(path));
}

// One table row: the starting lines, a factory that builds the command against the live tree, the
// lines expected after redo, the command's text and reported object path, and the lines expected
// after undo when those differ from the start.
struct RoundTripCase
{
    const char *label;
    QStringList before;
    // The factory gets the keeper so it can hand over nodes that are not yet in the tree.
    UndoCommand *(*make)(File *tree, NodeKeeper &keeper);
    QStringList after;
    const char *text;
    const char *objectPath; // null when the command reports no object
    QStringList undone;     // empty when undo gives `before` back exactly
};

// Lets gtest print the row's label instead of a raw dump of the struct when a case fails.
void PrintTo(const RoundTripCase &row, std::ostream *out)
{
    *out << row.label;
}

class CommandRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(CommandRoundTrip, RedoUndoRedoGivesExpectedTrees)
{
    const RoundTripCase &row = GetParam();
    NodeKeeper keeper;
    // The expected trees are built separately and only their dumps are kept, so every later check
    // is a text comparison with the live tree.
    File *tree = keeper.keep(buildTree(row.before));
    const std::unique_ptr<File> afterTree(buildTree(row.after));
    const std::unique_ptr<File> undoneTree(buildTree(row.undone.isEmpty() ? row.before : row.undone));
    const QString after = dumpTree(afterTree.get());
    const QString undone = dumpTree(undoneTree.get());
    // Guards the table itself: a row whose expected tree equals the start would pass without
    // testing anything.
    ASSERT_NE(after, dumpTree(tree)) << "the case changes nothing";

    QUndoStack stack;
    UndoCommand *command = row.make(tree, keeper);
    EXPECT_EQ(command->text(), QString::fromLatin1(row.text));
    // QUndoStack::push runs redo, so the tree changes here. A count of 1 shows the stack kept the
    // command.
    stack.push(command);
    ASSERT_EQ(stack.count(), 1);

    EXPECT_EQ(dumpTree(tree), after);
    expectSoundTree(tree);
    // The reported object is checked after redo. For duplicates it is the copy, whose path equals
    // the original's.
    if (row.objectPath) {
        ASSERT_NE(command->object(), nullptr);
        // root() must be the live tree, which shows the reported object is attached rather than
        // left detached.
        EXPECT_EQ(command->object()->root(), tree);
        EXPECT_EQ(command->object()->path(), QString::fromLatin1(row.objectPath));
    } else {
        EXPECT_EQ(command->object(), nullptr);
    }

    stack.undo();
    EXPECT_EQ(dumpTree(tree), undone);
    expectSoundTree(tree);

    // The second redo must give the same tree as the first, so a command that only works from
    // state built on its first run fails here.
    stack.redo();
    EXPECT_EQ(dumpTree(tree), after);
    expectSoundTree(tree);
}

// Expected trees are written as edits to the sample. Deleting /g/s drops the scales setting from
// /g/d and /h/e rather than leaving links to it. /h/m, which links it in both dimensions, loses
// both links. Deleting /g clears the link from /h/e into it.
const RoundTripCase roundTripCases[] = {
    {"AddGroup", sample,
     [](File *t, NodeKeeper &k) -> UndoCommand * {
         // Nodes made here are handed to the keeper, since after undo they hang in no tree.
         return new AddObjectCommand(k.keep(new Group("b")), objectAt(t, "/h"));
     },
     edited({"G /h/b"}), "Add Group", "/h/b", {}},
    {"AddAttributeToDataset", sample,
     [](File *t, NodeKeeper &k) -> UndoCommand * {
         return new AddObjectCommand(k.keep(new Attribute("Alpha", "x")), objectAt(t, "/g/d"));
     },
     edited({"A /g/d/Alpha v=x"}), "Add Attribute", "/g/d/Alpha", {}},
    {"AddDatasetAfterEqualName", sample,
     [](File *t, NodeKeeper &k) -> UndoCommand * {
         auto *dataset = k.keep(new Dataset("E", Dataset::Float64, {1}));
         dataset->setValue(0, 5);
         return new AddObjectCommand(dataset, objectAt(t, "/h"));
     },
     edited({"D /h/E dims=1 data=5"}), "Add Dataset", "/h/E", {}},
    {"DeleteScaleClearsEveryLinkToIt", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * { return new DeleteObjectsCommand({objectAt(t, "/g/s")}); },
     edited({"-/g/s", "D /g/d type=f32 dims=3x2 data=1,2,3,4,5,6 unit=m label=dist c=measured",
             "D /h/e dims=3 data=9,8,7"}),
     "Delete Objects", nullptr, {}},
    {"DeleteScaleLinkedInTwoDimensions", edited({"D /h/m dims=3x3 scales=/g/s,/g/s"}),
     [](File *t, NodeKeeper &) -> UndoCommand * { return new DeleteObjectsCommand({objectAt(t, "/g/s")}); },
     edited({"-/g/s", "D /g/d type=f32 dims=3x2 data=1,2,3,4,5,6 unit=m label=dist c=measured",
             "D /h/e dims=3 data=9,8,7", "D /h/m dims=3x3"}),
     "Delete Objects", nullptr, {}},
    {"DeleteGroupClearsLinksIntoIt", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * { return new DeleteObjectsCommand({objectAt(t, "/g")}); },
     edited({"-/g", "D /h/e dims=3 data=9,8,7"}), "Delete Objects", nullptr, {}},
    {"DeleteMemberThenItsGroup", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // Listing a member together with its group, in either order, gives the same tree as
         // deleting the group alone.
         return new DeleteObjectsCommand({objectAt(t, "/g/s"), objectAt(t, "/g")});
     },
     edited({"-/g", "D /h/e dims=3 data=9,8,7"}), "Delete Objects", nullptr, {}},
    {"DeleteGroupThenItsMember", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         return new DeleteObjectsCommand({objectAt(t, "/g"), objectAt(t, "/g/s")});
     },
     edited({"-/g", "D /h/e dims=3 data=9,8,7"}), "Delete Objects", nullptr, {}},
    {"DeleteObjectsUnderDifferentParents", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // Objects under three different parents go in one command, and one undo restores all
         // three.
         return new DeleteObjectsCommand({objectAt(t, "/h/a"), objectAt(t, "/g/d/note"), objectAt(t, "/g/x")});
     },
     edited({"-/h/a", "-/g/d/note", "-/g/x"}), "Delete Objects", nullptr, {}},
    {"DeleteListedTwiceRestoresOnce", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // An object listed twice is removed once, and undo gives the start back exactly. The next
         // row deletes the data=1 node of two named /k/x, as its expected tree shows; undo
         // reinserts it after its equal-named sibling, so that row's undone lines differ from its
         // start.
         return new DeleteObjectsCommand({objectAt(t, "/g/x"), objectAt(t, "/g/x")});
     },
     edited({"-/g/x"}), "Delete Objects", nullptr, {}},
    {"UndoDeletePutsObjectAfterEqualName", {"G /k", "D /k/x data=1", "D /k/x data=2"},
     [](File *t, NodeKeeper &) -> UndoCommand * { return new DeleteObjectsCommand({objectAt(t, "/k/x")}); },
     {"G /k", "D /k/x data=2"}, "Delete Objects", nullptr, {"G /k", "D /k/x data=2", "D /k/x data=1"}},
    {"DuplicateDataset", sample,
     [](File *t, NodeKeeper &k) -> UndoCommand * {
         // The copy exists from construction on, so it is kept before the command runs. The
         // expected copy keeps unit, comment, scale link and child attribute, but not the label.
         auto *command = new DuplicateObjectCommand(objectAt(t, "/g/d"));
         k.keep(command->object());
         return command;
     },
     edited({"+D /g/d type=f32 dims=3x2 data=1,2,3,4,5,6 scales=/g/s,- unit=m c=measured", "+A /g/d/note v=hello"}),
     "Duplicate Dataset", "/g/d", {}},
    {"DuplicateScaleKeepsScaleFlag", sample,
     [](File *t, NodeKeeper &k) -> UndoCommand * {
         // A duplicated scale keeps scale=1 but, like the dataset above, loses its label.
         auto *command = new DuplicateObjectCommand(objectAt(t, "/g/s"));
         k.keep(command->object());
         return command;
     },
     edited({"+D /g/s dims=3 data=0,1,2 scale=1 unit=s"}), "Duplicate Dataset", "/g/s", {}},
    {"DuplicateAttribute", sample,
     [](File *t, NodeKeeper &k) -> UndoCommand * {
         // Attributes are duplicated the same way, and the command text names the kind of object.
         auto *command = new DuplicateObjectCommand(objectAt(t, "/h/a"));
         k.keep(command->object());
         return command;
     },
     edited({"+A /h/a v=1"}), "Duplicate Attribute", "/h/a", {}},
    {"FlattenKeepsValuesAndLinks", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * { return new FlattenDatasetCommand(datasetAt(t, "/g/d")); },
     edited({"D /g/d type=f32 dims=6 data=1,2,3,4,5,6 scales=/g/s unit=m label=dist c=measured"}),
     "Flatten /g/d", "/g/d", {}},
    {"FlattenScalar", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * { return new FlattenDatasetCommand(datasetAt(t, "/h/z")); },
     edited({"D /h/z type=i32 dims=1 data=4"}), "Flatten /h/z", "/h/z", {}},
    {"MoveDataset", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // The flatten rows above turn 3x2 into dims=6 with the values in stored order and keep
         // only the first dimension's link to /g/s. The scalar becomes dims=1.
         return new MoveObjectCommand(objectAt(t, "/g/x"), objectAt(t, "/h"));
     },
     edited({"-/g/x", "D /h/x type=i32 dims=2 data=7,8"}), "Move Dataset", "/h/x", {}},
    {"MoveScaleKeepsLinksToIt", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * { return new MoveObjectCommand(objectAt(t, "/g/s"), t); },
     {"D /s dims=3 data=0,1,2 scale=1 label=time unit=s", "G /g c=group",
      "D /g/d type=f32 dims=3x2 data=1,2,3,4,5,6 scales=/s,- unit=m label=dist c=measured", "A /g/d/note v=hello",
      "D /g/x type=i32 dims=2 data=7,8", "G /h", "A /h/a v=1", "D /h/e dims=3 data=9,8,7 scales=/s",
      "D /h/z type=i32 data=4"},
     "Move Dataset", "/s", {}},
    {"MoveAttributeIntoDataset", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // Moving /g/s to the root, in the row above, rewrites both links to /s. An attribute can
         // move into a dataset. In the rename rows after this, b renamed to a lands after the
         // existing a, and renaming a scale rewrites every link to it.
         return new MoveObjectCommand(objectAt(t, "/h/a"), objectAt(t, "/h/e"));
     },
     edited({"-/h/a", "A /h/e/a v=1"}), "Move Attribute", "/h/e/a", {}},
    {"RenameReinsertsAfterEqualName", {"G /k", "D /k/a data=1", "D /k/b data=2"},
     [](File *t, NodeKeeper &) -> UndoCommand * { return new RenameCommand(objectAt(t, "/k/b"), "a"); },
     {"G /k", "D /k/a data=1", "D /k/a data=2"}, "Rename Dataset", "/k/a", {}},
    {"RenameScaleRenamesLinks", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * { return new RenameCommand(objectAt(t, "/g/s"), "T"); },
     edited({"-/g/s", "D /g/T dims=3 data=0,1,2 scale=1 label=time unit=s",
             "D /g/d type=f32 dims=3x2 data=1,2,3,4,5,6 scales=/g/T,- unit=m label=dist c=measured",
             "D /h/e dims=3 data=9,8,7 scales=/g/T"}),
     "Rename Dataset", "/g/T", {}},
    {"SetComment", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * { return new SetCommentCommand(objectAt(t, "/g"), "new"); },
     edited({"G /g c=new"}), "Set comment", "/g", {}},
    {"SetTwoValuesNarrowsToFloat32", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // Coordinates are row-major over 3x2: {0,1} is flat index 0*2+1 = 1, and {2,0} is 2*2+0 =
         // 4. The expected tree holds 0.1 in the same f32 dataset, so both sides narrow it alike.
         return new SetValuesCommand(datasetAt(t, "/g/d"), {{0, 1}, {2, 0}}, {0.1, -7});
     },
     edited({"D /g/d type=f32 dims=3x2 data=1,0.1,3,4,-7,6 scales=/g/s,- unit=m label=dist c=measured"}),
     "Set 2 value(s)", "/g/d", {}},
    {"SetSameCellTwiceUndoesToFirstValue", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // The cell is written twice, so redo leaves the last value, 20. Undo must give back 8,
         // the value before the first write, not 10.
         return new SetValuesCommand(datasetAt(t, "/h/e"), {{1}, {1}}, {10, 20});
     },
     edited({"D /h/e dims=3 data=9,20,7 scales=/g/s"}), "Set 2 value(s)", "/h/e", {}},
    {"SetScalarThroughEmptyCoordinates", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // An empty coordinate vector addresses the scalar. The value -2.9 is stored in i32 as -2,
         // cut toward zero.
         return new SetValuesCommand(datasetAt(t, "/h/z"), {QVector<int>()}, {-2.9});
     },
     edited({"D /h/z type=i32 data=-2"}), "Set 1 value(s)", "/h/z", {}},
    {"SetNanIntoInt32", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // Both NaN and 3e9, which lies beyond the int32 range, are expected to be stored as
         // -2147483648.
         return new SetValuesCommand(datasetAt(t, "/g/x"), {{0}, {1}},
                                     {std::numeric_limits<double>::quiet_NaN(), 3e9});
     },
     edited({"D /g/x type=i32 dims=2 data=-2147483648,-2147483648"}), "Set 2 value(s)", "/g/x", {}},
    {"SetNonFiniteValuesInFloat64", sample,
     [](File *t, NodeKeeper &) -> UndoCommand * {
         // Float64 keeps negative infinity and the sign of -0.0, which the dump writes as -inf and
         // -0.
         return new SetValuesCommand(datasetAt(t, "/g/s"), {{0}, {2}},
                                     {-std::numeric_limits<double>::infinity(), -0.0});
     },
     edited({"D /g/s dims=3 data=-inf,1,-0 scale=1 label=time unit=s"}), "Set 2 value(s)", "/g/s", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandRoundTrip, testing::ValuesIn(roundTripCases), CaseLabel());

// A move the command must refuse: into the object itself, into any of its descendants, or the root
// into anything.
struct RefusedMoveCase
{
    const char *label;
    const char *object; // "/" for the root
    const char *newParent;
};

void PrintTo(const RefusedMoveCase &row, std::ostream *out)
{
    *out << row.label;
}

class RefusedMove : public testing::TestWithParam<RefusedMoveCase>
{
};

TEST_P(RefusedMove, LeavesTreeAndStackUnchanged)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    const QString before = dumpTree(tree);
    // The root is written as "/" and taken as the tree itself rather than looked up.
    Object *object = QByteArray(GetParam().object) == "/" ? tree : objectAt(tree, GetParam().object);
    Object *newParent = QByteArray(GetParam().newParent) == "/" ? tree : objectAt(tree, GetParam().newParent);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(newParent, nullptr);

    QUndoStack stack;
    // A count of 0 after push shows the stack did not keep the command. The unchanged dump and the
    // root's null parent show that its redo changed nothing.
    stack.push(new MoveObjectCommand(object, newParent));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(dumpTree(tree), before);
    EXPECT_EQ(tree->parent(), nullptr);
    expectSoundTree(tree);
}

const RefusedMoveCase refusedMoveCases[] = {
    {"IntoItself", "/g", "/g"},
    {"IntoItsChild", "/g", "/g/d"},
    {"IntoItsGrandchild", "/g", "/g/d/note"},
    {"RootIntoChild", "/", "/h"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedMove, testing::ValuesIn(refusedMoveCases), CaseLabel());

// Deleting the scale clears the first link of /g/d. Each of three undo and redo rounds must
// restore exactly {scale, nullptr}, so the links saved before the first redo must survive later
// redos, which run on an already cleared state. After the last redo the scale hangs in no tree.
TEST(DeleteObjectsCommand, RedoAfterUndoKeepsLinksSavedBeforeFirstRedo)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *scale = datasetAt(tree, "/g/s");
    Dataset *user = datasetAt(tree, "/g/d");
    QUndoStack stack;
    stack.push(new DeleteObjectsCommand({scale}));
    EXPECT_EQ(user->scales, QVector<Dataset *>({nullptr, nullptr}));
    for (int round = 0; round < 3; ++round) {
        stack.undo();
        EXPECT_EQ(user->scales, QVector<Dataset *>({scale, nullptr}));
        stack.redo();
        EXPECT_EQ(user->scales, QVector<Dataset *>({nullptr, nullptr}));
    }
    EXPECT_EQ(scale->parent(), nullptr);
}

// The copy exists outside the tree as soon as the command is built. Push places it directly after
// the original under the same parent, with the same scale pointers and an empty display name. Undo
// detaches it again.
TEST(DuplicateObjectCommand, CopiesAtConstructionAndReportsTheCopy)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *original = datasetAt(tree, "/g/d");
    auto *command = new DuplicateObjectCommand(original);
    auto *copy = keeper.keep(qobject_cast<Dataset *>(command->object()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->parent(), nullptr) << "the constructor must not change the tree";

    QUndoStack stack;
    stack.push(command);
    EXPECT_EQ(copy->parent(), original->parent());
    EXPECT_EQ(copy->row(), original->row() + 1);
    EXPECT_EQ(copy->scales, original->scales);
    EXPECT_TRUE(copy->displayName.isEmpty());
    stack.undo();
    EXPECT_EQ(copy->parent(), nullptr);
}

// A scalar has no dims and no links. Flattening gives it one dimension of length 1 with one empty
// link entry, and undo removes both again.
TEST(FlattenDatasetCommand, ScalarHasLinkEntryOnlyWhileFlat)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *scalar = datasetAt(tree, "/h/z");
    QUndoStack stack;
    stack.push(new FlattenDatasetCommand(scalar));
    EXPECT_EQ(scalar->dims, QVector<int>({1}));
    EXPECT_EQ(scalar->scales, QVector<Dataset *>({nullptr}));
    stack.undo();
    EXPECT_TRUE(scalar->dims.isEmpty());
    EXPECT_TRUE(scalar->scales.isEmpty());
}

// Calls redo and undo directly, without a stack. After the value is set to 4 behind the command, a
// redo then undo must restore 4, not the 9 seen at the first redo. The statistics follow the
// restored values: 4,8,7 has minimum 4 and is not monotonic.
TEST(SetValuesCommand, RecapturesOldValuesAtEachRedo)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *dataset = datasetAt(tree, "/h/e");
    SetValuesCommand command(dataset, {{0}}, {1});
    command.redo();
    EXPECT_EQ(dataset->value(0), 1.0);
    command.undo();
    EXPECT_EQ(dataset->value(0), 9.0);
    dataset->setValue(0, 4);
    command.redo();
    command.undo();
    EXPECT_EQ(dataset->value(0), 4.0);
    EXPECT_EQ(dataset->minimum, 4.0);
    EXPECT_FALSE(dataset->monotonic);
}

// Each type gets two elements with bit patterns in the first and last four bytes. Redo writes 1
// and 2, and undo must restore the buffer exactly, compared as hex. The patterns fill both f32
// elements, half of each f64 element, and are plain integers for i32.
TEST(SetValuesCommand, UndoGivesBackTheStoredBitsOfEveryElementType)
{
    // A signalling NaN with a payload quiets on its way through a double.
    const quint32 signallingNan = 0x7f800001u;
    const quint32 negativeNanWithPayload = 0xffc01234u;
    for (Dataset::DataType type : {Dataset::Float32, Dataset::Float64, Dataset::Int32}) {
        Dataset dataset("d", type, {2});
        // Zeroing first makes the bytes the patterns leave uncovered known, so the comparison can
        // span the whole buffer.
        std::memset(dataset.data.data(), 0, size_t(dataset.data.size()));
        std::memcpy(dataset.data.data(), &signallingNan, sizeof signallingNan);
        std::memcpy(dataset.data.data() + dataset.data.size() - 4, &negativeNanWithPayload, 4);
        const QByteArray before = dataset.data;

        SetValuesCommand command(&dataset, {{0}, {1}}, {1, 2});
        command.redo();
        command.undo();
        EXPECT_EQ(dataset.data.toHex(), before.toHex()) << "type " << type;
    }
}

// canDelete refuses an empty list and any list holding the root, even next to other objects.
// Objects under different parents are accepted together.
TEST(CanDelete, NeedsObjectsAndNoRoot)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    EXPECT_FALSE(canDelete({}));
    EXPECT_FALSE(canDelete({tree}));
    EXPECT_FALSE(canDelete({objectAt(tree, "/g"), tree}));
    EXPECT_TRUE(canDelete({objectAt(tree, "/g")}));
    EXPECT_TRUE(canDelete({objectAt(tree, "/h/a"), objectAt(tree, "/g/d")}));
}

} // namespace
