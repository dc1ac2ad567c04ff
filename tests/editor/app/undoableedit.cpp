/*
 * Carries out the round trip on a QUndoStack local to the call, so no history is shared between
 * checks.
 */
#include "undoableedit.h"

#include "treechecks.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <QUndoStack>

void expectUndoableEdit(QUndoCommand *command, const Object *tree, const QString &before, const QString &after)
{
    // QUndoStack owns every pushed command, so the command is deleted when this stack goes out of
    // scope on return.
    QUndoStack stack;
    stack.push(command);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_FALSE(stack.isClean());
    EXPECT_EQ(stack.text(0), QString());
    EXPECT_EQ(dumpTree(tree), after);
    expectSoundTree(tree);
    stack.undo();
    EXPECT_EQ(dumpTree(tree), before);
    expectSoundTree(tree);
    stack.redo();
    EXPECT_EQ(dumpTree(tree), after);
    expectSoundTree(tree);
}
