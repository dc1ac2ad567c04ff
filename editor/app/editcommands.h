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

// Refuses (does nothing and marks itself obsolete, so a stack drops it) extents
// whose values would not fit one buffer.
class EditDatasetCommand : public UndoCommand
{
public:
    EditDatasetCommand(Dataset *dataset, const QVector<int> &newDims, const QString &newName,
                       const QString &newComment, const QString &newUnit, const QString &newDisplayUnit,
                       bool newRelativeQuantity, bool newIsScale, const QString &newDisplayName,
                       const QVector<Dataset *> &newScales, QUndoCommand *parent = nullptr);

    void undo() override;
    void redo() override;

private:
    // What the dialog sets besides the extents.
    struct Properties
    {
        QString name;
        QString comment;
        QString unit;
        QString displayUnit;
        bool relativeQuantity;
        bool isScale;
        QString displayName;
        QVector<Dataset *> scales;
    };

    void apply(const Properties &properties);

    Dataset *dataset;
    QVector<int> oldDims;
    QVector<int> newDims;
    // The value bytes as they were before the last redo, which may cut some away.
    QByteArray savedData;
    Properties oldProperties;
    Properties newProperties;
};
