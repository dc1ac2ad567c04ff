/*
 * Tests the process-wide Clipboard singleton. Each copy replaces its list of object pointers and
 * announces the new list. Because the list holds live objects, a paste made later shows edits made
 * after the copy, even after the object was deleted from its tree. Each test empties the list at
 * the end, because the first test expects to find it empty.
 */
#include "clipboard.h"
#include "commands.h"
#include "dataset.h"
#include "file.h"
#include "nodekeeper.h"
#include "treedump.h"
#include "treefromlines.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <memory>

namespace {

const QStringList tree = {
    "G /g",
    "D /g/s dims=2 data=0,1 scale=1",
    "D /g/d dims=2 data=5,6 unit=m",
};

// The copier's part, as the file browser plays it.
void copy(const QList<Object *> &objects)
{
    Clipboard *clipboard = Clipboard::instance();
    // Assigns before emitting, so a listener that reads copiedObjects sees the new list.
    clipboard->copiedObjects = objects;
    emit clipboard->copiedObjectsChanged(clipboard->copiedObjects);
}

// What a paste inserts: clones of the objects as they are now.
QString pastedDump(const QList<Object *> &objects)
{
    File target;
    // Clones go into a fresh File, so the dump shows them as top-level children and leaves the
    // originals where they are.
    for (const Object *object : objects)
        target.addChild(object->clone());
    return dumpTree(&target);
}

TEST(Clipboard, OneProcessWideListReplacedByEachCopy)
{
    Clipboard *clipboard = Clipboard::instance();
    EXPECT_TRUE(clipboard->copiedObjects.isEmpty());
    EXPECT_EQ(clipboard->parent(), nullptr);

    NodeKeeper keeper;
    File *first = keeper.keep(buildTree(tree));
    File *second = keeper.keep(buildTree(tree));
    QList<QList<Object *>> announced;
    QObject listener;
    QObject::connect(clipboard, &Clipboard::copiedObjectsChanged, &listener,
                     [&announced](const QList<Object *> &objects) { announced << objects; });
    const QList<Object *> fromFirst = {first->findObject("/g/d"), first->findObject("/g/s")};
    copy(fromFirst);
    copy({second->findObject("/g/s")});

    // Two copies give two announcements; only the first is compared by value.
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[0], fromFirst);
    EXPECT_EQ(Clipboard::instance(), clipboard);
    EXPECT_EQ(clipboard->copiedObjects, QList<Object *>({second->findObject("/g/s")}));
    // Empties the process-wide list, so no pointer into this test's trees, which the keeper frees,
    // stays behind for later tests.
    copy({});
}

TEST(Clipboard, HoldsLiveObjectsSoPasteSeesTheirStateAtPasteTime)
{
    NodeKeeper keeper;
    File *document = keeper.keep(buildTree(tree));
    auto *dataset = document->findDataset("/g/d");
    copy({dataset});

    QUndoStack stack;
    // Sets the element at subscript 1 to 7, so data 5,6 becomes 5,7.
    stack.push(new SetValuesCommand(dataset, {{1}}, {7}));
    stack.push(new DeleteObjectsCommand({dataset}));
    // After the delete the dataset has no parent but stays alive in the clipboard's list; the
    // keeper frees it at the end.
    ASSERT_EQ(dataset->parent(), nullptr);

    // The expected paste is the dataset alone at the top level, with its edited value and its
    // unit.
    const std::unique_ptr<File> expected(buildTree({"D /d dims=2 data=5,7 unit=m"}));
    EXPECT_EQ(pastedDump(Clipboard::instance()->copiedObjects), dumpTree(expected.get()));
    copy({});
}

} // namespace
