/*
 * Provides undoable edits of an attribute, a group or a dataset. Each constructor records the old
 * values from the object and takes the new ones as arguments. undo() and redo() run the same apply
 * helper with one set or the other, and renames go through renameInPlace. The dataset edit also
 * reshapes the values, saving the old buffer on each redo so that undo can restore it.
 */
#include "editcommands.h"

#include "attribute.h"
#include "dataset.h"
#include "group.h"

EditAttributeCommand::EditAttributeCommand(Attribute *attribute, const QString &newName, const QString &newValue,
                                           QUndoCommand *parent)
    : QUndoCommand(parent)
    , attribute(attribute)
    , oldName(attribute->name)
    , newName(newName)
    , oldValue(attribute->value())
    , newValue(newValue)
{
}

void EditAttributeCommand::undo()
{
    apply(oldName, oldValue);
}

void EditAttributeCommand::redo()
{
    apply(newName, newValue);
}

void EditAttributeCommand::apply(const QString &name, const QString &value)
{
    renameInPlace(attribute, name);
    attribute->setValue(value);
}

EditGroupCommand::EditGroupCommand(Group *group, const QString &newName, const QString &newComment,
                                   QUndoCommand *parent)
    : UndoCommand(group, parent)
    , group(group)
    , oldName(group->name)
    , newName(newName)
    , oldComment(group->comment)
    , newComment(newComment)
{
}

void EditGroupCommand::undo()
{
    apply(oldName, oldComment);
}

void EditGroupCommand::redo()
{
    apply(newName, newComment);
}

void EditGroupCommand::apply(const QString &name, const QString &comment)
{
    renameInPlace(group, name);
    group->comment = comment;
}

EditDatasetCommand::EditDatasetCommand(Dataset *dataset, const QVector<int> &newDims, const QString &newName,
                                       const QString &newComment, const QString &newUnit,
                                       const QString &newDisplayUnit, bool newRelativeQuantity, bool newIsScale,
                                       const QString &newDisplayName, const QVector<Dataset *> &newScales,
                                       QUndoCommand *parent)
    : UndoCommand(dataset, parent)
    , dataset(dataset)
    , oldDims(dataset->dims)
    , newDims(newDims)
    , oldProperties{dataset->name, dataset->comment, dataset->unit, dataset->displayUnit, dataset->relativeQuantity,
                    dataset->isScale, dataset->displayName, dataset->scaleLinks()}
    , newProperties{newName, newComment, newUnit, newDisplayUnit, newRelativeQuantity, newIsScale, newDisplayName,
                    newScales}
{
    // One link entry per dimension, as every dataset of a tree keeps.
    newProperties.scales.resize(newDims.size());
    // A shape that is too large makes the command obsolete, so undo() and redo() change nothing;
    // QUndoStack discards a command that is obsolete after its first redo.
    if (!Dataset::shapeFits(dataset->type, newDims))
        setObsolete(true);
}

void EditDatasetCommand::undo()
{
    if (isObsolete())
        return;
    // Sets the old dims again. The buffer saved by the last redo then replaces the values, and the
    // statistics are recomputed from it.
    dataset->reshape(oldDims, false);
    dataset->data = savedData;
    dataset->updateStatistics();
    apply(oldProperties);
}

void EditDatasetCommand::redo()
{
    if (isObsolete())
        return;
    // The buffer is saved on every redo rather than once in the constructor, so undo restores the
    // values exactly as they were just before this redo.
    savedData = dataset->data;
    dataset->reshape(newDims, true);
    apply(newProperties);
}

// The scales are assigned whole. The new ones were sized to the new rank in the constructor, and
// the old ones are the dataset's own links as they were then.
void EditDatasetCommand::apply(const Properties &properties)
{
    renameInPlace(dataset, properties.name);
    dataset->comment = properties.comment;
    dataset->unit = properties.unit;
    dataset->displayUnit = properties.displayUnit;
    dataset->relativeQuantity = properties.relativeQuantity;
    dataset->isScale = properties.isScale;
    dataset->displayName = properties.displayName;
    dataset->scales = properties.scales;
}
