#include "editcommands.h"

#include "attribute.h"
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
