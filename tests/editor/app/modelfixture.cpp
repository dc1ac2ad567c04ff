/*
 * Builds one document from lines, keeps it alive through `keeper` and gives it a fixed file path.
 * It then wires both models to the same validator, undo stack and file, so an edit through either
 * model is validated and undone in one place. Paths and objects resolve to tree-model indices by
 * recursing up through the parents.
 */
#include "modelfixture.h"

#include "treefromlines.h"

ModelFixture::ModelFixture(const QStringList &lines)
    : file(keeper.keep(buildTree(lines)))
{
    file->setFilePath(QStringLiteral("/data/run.vrx"));
    for (FileModel *model : {static_cast<FileModel *>(&treeModel), static_cast<FileModel *>(&tableModel)}) {
        model->setValidator(&validator);
        model->setUndoStack(&undoStack);
        model->setFile(file);
    }
}

QModelIndex ModelFixture::indexOf(const Object *object, int column) const
{
    // The root object is row 0 at the top of the tree model; any other object's index is built
    // from its row under its parent's index.
    if (!object->parent())
        return treeModel.index(0, column);
    return treeModel.index(object->row(), column, indexOf(object->parent()));
}

QModelIndex ModelFixture::indexAt(const QString &path, int column) const
{
    return indexOf(at(path), column);
}

Object *ModelFixture::at(const QString &path) const
{
    // "/" names the file itself; other paths go through findObject.
    return path == QLatin1String("/") ? file : file->findObject(path);
}
