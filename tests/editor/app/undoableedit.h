#pragma once

#include <QString>

class Object;
class QUndoCommand;

// Pushes a dialog's `command` onto a fresh history and checks the round trip
// every edit dialog promises: one unnamed step that leaves the history
// modified and the tree as `after`, undo back to `before`, redo to `after`,
// with a sound tree each time.
void expectUndoableEdit(QUndoCommand *command, const Object *tree, const QString &before, const QString &after);
