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
    , oldName(dataset->name)
    , newName(newName)
    , oldComment(dataset->comment)
    , newComment(newComment)
    , oldUnit(dataset->unit)
    , newUnit(newUnit)
    , oldDisplayUnit(dataset->displayUnit)
    , newDisplayUnit(newDisplayUnit)
    , oldRelativeQuantity(dataset->relativeQuantity)
    , newRelativeQuantity(newRelativeQuantity)
    , oldIsScale(dataset->isScale)
    , newIsScale(newIsScale)
    , oldDisplayName(dataset->displayName)
    , newDisplayName(newDisplayName)
    , oldScales(dataset->scaleLinks())
    , newScales(newScales)
{
    // One link entry per dimension, as every dataset of a tree keeps.
    this->newScales.resize(newDims.size());
    if (!Dataset::shapeFits(dataset->type, newDims))
        setObsolete(true);
}

void EditDatasetCommand::undo()
{
    if (isObsolete())
        return;
    dataset->reshape(oldDims, false);
    dataset->data = savedData;
    dataset->updateStatistics();
    renameInPlace(dataset, oldName);
    dataset->comment = oldComment;
    dataset->unit = oldUnit;
    dataset->displayUnit = oldDisplayUnit;
    dataset->relativeQuantity = oldRelativeQuantity;
    dataset->isScale = oldIsScale;
    dataset->displayName = oldDisplayName;
    dataset->scales = oldScales;
}

void EditDatasetCommand::redo()
{
    if (isObsolete())
        return;
    savedData = dataset->data;
    dataset->reshape(newDims, true);
    renameInPlace(dataset, newName);
    dataset->comment = newComment;
    dataset->unit = newUnit;
    dataset->displayUnit = newDisplayUnit;
    dataset->relativeQuantity = newRelativeQuantity;
    dataset->isScale = newIsScale;
    dataset->displayName = newDisplayName;
    dataset->scales = newScales;
}
