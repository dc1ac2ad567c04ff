/*
 * Undoable edits of the object tree, each built on QUndoCommand: redo applies the change and undo
 * reverts it, using the parents, values or bytes captured at construction or on redo.
 * objectsOutOfTree tells the owner which objects a command holds that currently hang under no
 * parent. Free helpers rename in place, filter out objects that have a parent, and decide whether
 * a selection may be deleted.
 */
#include "commands.h"

#include "dataset.h"
#include "file.h"
#include "object.h"

namespace {

// The meta-object's class name goes into the command texts, e.g. "Add Dataset" for a Dataset.
QString className(const Object *object)
{
    return QString::fromLatin1(object->metaObject()->className());
}

// Collects the node itself, when it is a dataset, and every dataset below it.
void collectDatasets(Object *node, QSet<const Dataset *> &datasets)
{
    if (const auto *dataset = qobject_cast<const Dataset *>(node))
        datasets.insert(dataset);
    for (Object *child : node->children)
        collectDatasets(child, datasets);
}

// Walks up the parent chain from node, so a node counts as its own descendant.
bool isSelfOrDescendant(const Object *node, const Object *ancestor)
{
    for (const Object *at = node; at; at = at->parent()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

} // namespace

UndoCommand::UndoCommand(Object *object, QUndoCommand *parentCommand)
    : QUndoCommand(parentCommand)
    , m_object(object)
{
}

Object *UndoCommand::object() const
{
    return m_object;
}

// By default a command holds nothing outside the tree.
QList<Object *> UndoCommand::objectsOutOfTree() const
{
    return {};
}

AddObjectCommand::AddObjectCommand(Object *object, Object *parent, QUndoCommand *parentCommand)
    : UndoCommand(object, parentCommand)
    , m_parent(parent)
{
    setText(tr("Add %1").arg(className(object)));
}

void AddObjectCommand::undo()
{
    m_parent->removeChild(m_object);
}

void AddObjectCommand::redo()
{
    m_parent->addChild(m_object);
}

QList<Object *> AddObjectCommand::objectsOutOfTree() const
{
    // The added object has no parent only after an undo.
    return withoutParent({m_object});
}

DeleteObjectsCommand::DeleteObjectsCommand(const QList<Object *> &objects, QUndoCommand *parentCommand)
    : UndoCommand(nullptr, parentCommand)
{
    setText(tr("Delete Objects"));
    // An object listed twice would be put back twice on undo.
    for (Object *object : objects) {
        if (m_objects.contains(object))
            continue;
        m_objects.append(object);
        // Each parent is recorded here, once, and every undo and redo puts the object back under,
        // or takes it from, that same parent.
        m_parents.append(object->parent());
    }
}

void DeleteObjectsCommand::undo()
{
    for (int i = 0; i < m_objects.size(); ++i)
        m_parents[i]->addChild(m_objects[i]);
    // Scale links are restored only after every deleted dataset is back in the tree.
    for (auto entry = m_savedScales.cbegin(); entry != m_savedScales.cend(); ++entry)
        entry.key()->scales = entry.value();
}

void DeleteObjectsCommand::redo()
{
    // Links into any deleted subtree go, also from outside a deleted group. The
    // roots are taken first: removing a group takes its members out of the tree.
    QList<Object *> roots;
    QSet<const Dataset *> deleted;
    for (Object *object : m_objects) {
        // Each tree is scanned once, however many of its objects are deleted.
        Object *root = object->root();
        if (!roots.contains(root))
            roots.append(root);
        collectDatasets(object, deleted);
    }
    for (Object *root : roots)
        clearScaleReferences(root, deleted);
    for (int i = 0; i < m_objects.size(); ++i)
        m_parents[i]->removeChild(m_objects[i]);
}

QList<Object *> DeleteObjectsCommand::objectsOutOfTree() const
{
    return withoutParent(m_objects);
}

void DeleteObjectsCommand::clearScaleReferences(Object *node, const QSet<const Dataset *> &deleted)
{
    if (auto *dataset = qobject_cast<Dataset *>(node)) {
        const QVector<Dataset *> links = dataset->scaleLinks();
        for (int d = 0; d < links.size(); ++d) {
            if (!deleted.contains(links[d]))
                continue;
            // Saved once, before the first redo; a later redo meets the same links.
            if (!m_savedScales.contains(dataset))
                m_savedScales.insert(dataset, links);
            // The entry is cleared rather than removed, so each later link keeps its index.
            dataset->scales[d] = nullptr;
        }
    }
    for (Object *child : node->children)
        clearScaleReferences(child, deleted);
}

DuplicateObjectCommand::DuplicateObjectCommand(Object *object, QUndoCommand *parentCommand)
    : UndoCommand(object, parentCommand)
    , m_parent(object->parent())
    , m_copy(object->clone())
{
    setText(tr("Duplicate %1").arg(className(object)));
}

void DuplicateObjectCommand::undo()
{
    m_parent->removeChild(m_copy);
}

void DuplicateObjectCommand::redo()
{
    m_parent->addChild(m_copy);
}

// Returns the copy, so whatever follows object() sees the new object.
Object *DuplicateObjectCommand::object() const
{
    return m_copy;
}

QList<Object *> DuplicateObjectCommand::objectsOutOfTree() const
{
    return withoutParent({m_copy});
}

FlattenDatasetCommand::FlattenDatasetCommand(Dataset *dataset, QUndoCommand *parentCommand)
    : UndoCommand(dataset, parentCommand)
    , m_dataset(dataset)
    , m_oldDims(dataset->dims)
{
    setText(tr("Flatten %1").arg(dataset->path()));
}

void FlattenDatasetCommand::undo()
{
    m_dataset->setDims(m_oldDims);
    // E.g. a scalar with dims {} and no links: redo sets dims {1} with one link entry and saves 0,
    // and undo shrinks the links back to 0.
    m_dataset->scales.resize(m_oldScaleCount);
}

void FlattenDatasetCommand::redo()
{
    m_dataset->setDims({m_dataset->count});
    // A scalar gains a dimension, and every dimension needs a link entry.
    m_oldScaleCount = m_dataset->scales.size();
    if (m_dataset->scales.isEmpty())
        m_dataset->scales.resize(1);
}

MoveObjectCommand::MoveObjectCommand(Object *object, Object *newParent, QUndoCommand *parentCommand)
    : UndoCommand(object, parentCommand)
    , m_oldParent(object->parent())
    , m_newParent(newParent)
{
    setText(tr("Move %1").arg(className(object)));
    // A move from a parentless object, or into its own subtree, which would make a cycle, does
    // nothing; QUndoStack drops a command that is obsolete after its redo.
    if (!m_oldParent || isSelfOrDescendant(newParent, object))
        setObsolete(true);
}

void MoveObjectCommand::undo()
{
    if (isObsolete())
        return;
    m_newParent->removeChild(m_object);
    m_oldParent->addChild(m_object);
}

void MoveObjectCommand::redo()
{
    if (isObsolete())
        return;
    m_oldParent->removeChild(m_object);
    m_newParent->addChild(m_object);
}

RenameCommand::RenameCommand(Object *object, const QString &newName, QUndoCommand *parentCommand)
    : UndoCommand(object, parentCommand)
    , m_oldName(object->name)
    , m_newName(newName)
{
    setText(tr("Rename %1").arg(className(object)));
}

void RenameCommand::undo()
{
    renameInPlace(m_object, m_oldName);
}

void RenameCommand::redo()
{
    renameInPlace(m_object, m_newName);
}

// Taking the object out and adding it back makes the parent's addChild handle it under its new
// name.
void renameInPlace(Object *object, const QString &name)
{
    object->name = name;
    if (Object *parent = object->parent()) {
        parent->removeChild(object);
        parent->addChild(object);
    }
}

SetCommentCommand::SetCommentCommand(Object *object, const QString &comment, QUndoCommand *parentCommand)
    : UndoCommand(object, parentCommand)
    , m_oldComment(object->comment)
    , m_newComment(comment)
{
    setText(tr("Set comment"));
}

void SetCommentCommand::undo()
{
    m_object->comment = m_oldComment;
}

void SetCommentCommand::redo()
{
    m_object->comment = m_newComment;
}

SetValuesCommand::SetValuesCommand(Dataset *dataset, const QList<QVector<int>> &indices,
                                   const QList<double> &values, QUndoCommand *parentCommand)
    : UndoCommand(dataset, parentCommand)
    , m_dataset(dataset)
    , m_indices(indices)
    , m_values(values)
{
    // %n picks the plural form from the number of indices.
    setText(tr("Set %n value(s)", "", indices.size()));
}

void SetValuesCommand::undo()
{
    // Old element bytes lie flat, element i at offset i * size; e.g. two cells of 8 bytes take 16
    // bytes.
    const int size = m_dataset->elementSize();
    // Backwards, so that a cell listed twice ends with the value it had first.
    for (int i = m_indices.size() - 1; i >= 0; --i)
        m_dataset->storeElementBytes(m_indices[i], m_oldElements.constData() + i * size);
    // Statistics are recomputed once, after every cell is restored.
    m_dataset->updateStatistics();
}

void SetValuesCommand::redo()
{
    const int size = m_dataset->elementSize();
    // Cleared on each redo, so a redo after an undo captures the bytes as they are at that moment.
    m_oldElements.clear();
    m_oldElements.reserve(m_indices.size() * size);
    for (int i = 0; i < m_indices.size(); ++i) {
        m_oldElements.append(m_dataset->elementBytes(m_indices[i]), size);
        m_dataset->storeValue(m_indices[i], m_values[i]);
    }
    m_dataset->updateStatistics();
}

// Keeps only the objects that hang under no parent, in their given order.
QList<Object *> withoutParent(const QList<Object *> &objects)
{
    QList<Object *> found;
    for (Object *object : objects) {
        if (!object->parent())
            found.append(object);
    }
    return found;
}

// False for an empty selection or for one that holds any File.
bool canDelete(const QList<Object *> &objects)
{
    if (objects.isEmpty())
        return false;
    for (const Object *object : objects) {
        if (qobject_cast<const File *>(object))
            return false;
    }
    return true;
}
