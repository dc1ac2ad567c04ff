#pragma once

#include "commands.h"

#include <QByteArray>
#include <QString>
#include <QUndoCommand>
#include <QVector>

class Attribute;
class Dataset;
class Group;

// The edits that the property dialogs apply. Each reads the old state from its
// object when it is made and moves the object to its sorted place on a rename.

// A plain command: an attribute is never what the file browser selects after undo.
class EditAttributeCommand : public QUndoCommand
{
public:
    EditAttributeCommand(Attribute *attribute, const QString &newName, const QString &newValue,
                         QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    void apply(const QString &name, const QString &value);

    Attribute *attribute;
    QString oldName;
    QString newName;
    QString oldValue;
    QString newValue;
};

class EditGroupCommand : public UndoCommand
{
public:
    EditGroupCommand(Group *group, const QString &newName, const QString &newComment,
                     QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    void apply(const QString &name, const QString &comment);

    Group *group;
    QString oldName;
    QString newName;
    QString oldComment;
    QString newComment;
};
