/*
 * Maps the document's object tree onto Qt's item model. The top level holds one row for root(),
 * and every deeper index carries its Object pointer, so parent() can rebuild an index from
 * Object::parent() and row(). An accepted drop becomes a MoveObjectCommand on the undo stack, and
 * refresh recomputes persistent indexes from the objects they point at.
 */
#include "filetreemodel.h"

#include "attribute.h"
#include "commands.h"
#include "dataset.h"
#include "dragdata.h"
#include "group.h"

#include <QUndoStack>

namespace {

// Walks up the parent chain from object. For example, a dataset inside group G is below G, but G
// is not below the dataset.
bool isSameOrBelow(const Object *object, const Object *ancestor)
{
    for (const Object *node = object; node; node = node->parent()) {
        if (node == ancestor)
            return true;
    }
    return false;
}

} // namespace

FileTreeModel::FileTreeModel(QObject *parent)
    : FileModel(parent)
{
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // The only top-level row is the document root, which is why rowCount gives at most one row
    // there.
    if (!parent.isValid())
        return createIndex(row, column, root());
    // A missing child yields an invalid index, never one that holds a null pointer.
    Object *child = objectOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex FileTreeModel::parent(const QModelIndex &index) const
{
    Object *object = objectOf(index);
    Object *parentObject = object ? object->parent() : nullptr;
    if (!parentObject)
        return QModelIndex();
    // The parent index takes the parent's own row among its siblings, in column 0.
    return createIndex(parentObject->row(), 0, parentObject);
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return root() ? 1 : 0;
    return objectOf(parent)->childCount();
}

bool FileTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction /*action*/, int /*row*/,
                                    int /*column*/, const QModelIndex &parent) const
{
    const auto *dragData = qobject_cast<const DragData *>(data);
    Object *target = objectOf(parent);
    if (!dragData || !target)
        return false;
    Object *dragged = dragData->object();
    // An object of another document, or a move into the object itself or its
    // subtree, would break both trees or make a cycle.
    if (dragged->root() != target->root() || isSameOrBelow(target, dragged))
        return false;
    // A group accepts any object dragged from the same document, while a dataset accepts only
    // attributes.
    if (qobject_cast<Group *>(target))
        return true;
    return qobject_cast<Dataset *>(target) && qobject_cast<Attribute *>(dragged);
}

bool FileTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent)
{
    // The view asks canDropMimeData while dragging but not on the drop itself.
    if (!undoStack() || !canDropMimeData(data, action, row, column, parent))
        return false;
    // The drop row and column play no part: only the object under the cursor is passed as the new
    // holder.
    undoStack()->push(new MoveObjectCommand(qobject_cast<const DragData *>(data)->object(), objectOf(parent)));
    return true;
}

void FileTreeModel::refresh()
{
    emit layoutAboutToBeChanged();
    const QModelIndexList stale = persistentIndexList();
    QModelIndexList current;
    current.reserve(stale.size());
    for (const QModelIndex &index : stale) {
        Object *object = objectOf(index);
        // With no root, or for an object now in another tree, the persistent index becomes
        // invalid.
        const bool inTree = root() && object->root() == root();
        // The root has no parent and sits at row 0, as in index(). Other objects take their
        // current row and keep the old column.
        current << (inTree ? createIndex(object->parent() ? object->row() : 0, index.column(), object) : QModelIndex());
    }
    changePersistentIndexList(stale, current);
    emit layoutChanged();
}

Qt::DropActions FileTreeModel::supportedDropActions() const
{
    // dropMimeData pushes a move for either action.
    return Qt::CopyAction | Qt::MoveAction;
}
