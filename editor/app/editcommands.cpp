#include "editcommands.h"

#include "attribute.h"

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
