#pragma once

#include <QList>
#include <QUndoCommand>

class Object;

// Pastes copies of objects into a group, possibly of another document. The
// copies are made once, when the command is made, and never deleted: undo and
// redo move the same copies out of and into the group.
class PasteObjectCommand : public QUndoCommand
{
public:
    PasteObjectCommand(Object *group, const QList<Object *> &objects, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;
    // The copies while they are out of the group.
    QList<Object *> objectsOutOfTree() const;

    // Only datasets are pasted, and only into a group or a document root.
    static bool canPasteInto(Object *object, const QList<Object *> &objects);

private:
    void relinkScales(const QList<Object *> &objects);

    Object *group;
    QList<Object *> clones;
};
