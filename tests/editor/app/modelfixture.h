#pragma once

#include "filetablemodel.h"
#include "filetreemodel.h"

#include "file.h"
#include "nodekeeper.h"
#include "validator.h"

#include <QStringList>
#include <QUndoStack>

// One document with a tree model and a list model over it, wired to an undo
// stack and a validator as the file browser wires them.
struct ModelFixture
{
    explicit ModelFixture(const QStringList &lines);

    // The tree model's index of the object, or of the object's row at `column`.
    QModelIndex indexOf(const Object *object, int column = 0) const;
    QModelIndex indexAt(const QString &path, int column = 0) const;
    Object *at(const QString &path) const;

    NodeKeeper keeper;
    File *file;
    Validator validator;
    FileTreeModel treeModel;
    FileTableModel tableModel;
    QUndoStack undoStack;
};
