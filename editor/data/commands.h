#pragma once

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUndoCommand>
#include <QVector>

class Dataset;
class Object;

// Base of the commands that change one tree object. No command ever deletes a
// tree object: whatever it takes out of a tree or clones stays allocated for
// the undo history and the object clipboard.
class UndoCommand : public QUndoCommand
{
    Q_DECLARE_TR_FUNCTIONS(UndoCommand)

public:
    explicit UndoCommand(Object *object, QUndoCommand *parentCommand = nullptr);

    // The object the file browser selects once this command is done or undone.
    virtual Object *object() const;
    // What this command made or took out of a tree and is in no tree now:
    // whoever drops the command decides what becomes of these.
    virtual QList<Object *> objectsOutOfTree() const;

protected:
    Object *m_object;
};

class AddObjectCommand : public UndoCommand
{
public:
    AddObjectCommand(Object *object, Object *parent, QUndoCommand *parentCommand = nullptr);

    void undo() override;
    void redo() override;
    QList<Object *> objectsOutOfTree() const override;

private:
    Object *m_parent;
};

class DeleteObjectsCommand : public UndoCommand
{
public:
    explicit DeleteObjectsCommand(const QList<Object *> &objects, QUndoCommand *parentCommand = nullptr);

    void undo() override;
    void redo() override;
    QList<Object *> objectsOutOfTree() const override;

private:
    void clearScaleReferences(Object *node, const QSet<const Dataset *> &deleted);

    QList<Object *> m_objects;
    QList<Object *> m_parents;
    QMap<Dataset *, QVector<Dataset *>> m_savedScales;
};

class DuplicateObjectCommand : public UndoCommand
{
public:
    explicit DuplicateObjectCommand(Object *object, QUndoCommand *parentCommand = nullptr);

    void undo() override;
    void redo() override;
    Object *object() const override;
    QList<Object *> objectsOutOfTree() const override;

private:
    Object *m_parent;
    Object *m_copy;
};

class FlattenDatasetCommand : public UndoCommand
{
public:
    explicit FlattenDatasetCommand(Dataset *dataset, QUndoCommand *parentCommand = nullptr);

    void undo() override;
    void redo() override;

private:
    Dataset *m_dataset;
    QVector<int> m_oldDims;
    int m_oldScaleCount = 0;
};

// Refuses (does nothing and marks itself obsolete, so a stack drops it) a move
// of a root or into the object itself or below it: the tree would become a cycle.
class MoveObjectCommand : public UndoCommand
{
public:
    MoveObjectCommand(Object *object, Object *newParent, QUndoCommand *parentCommand = nullptr);

    void undo() override;
    void redo() override;

private:
    Object *m_oldParent;
    Object *m_newParent;
};

class RenameCommand : public UndoCommand
{
public:
    RenameCommand(Object *object, const QString &newName, QUndoCommand *parentCommand = nullptr);

    void undo() override;
    void redo() override;

private:
    QString m_oldName;
    QString m_newName;
};

class SetCommentCommand : public UndoCommand
{
public:
    SetCommentCommand(Object *object, const QString &comment, QUndoCommand *parentCommand = nullptr);

    void undo() override;
    void redo() override;

private:
    QString m_oldComment;
    QString m_newComment;
};

class SetValuesCommand : public UndoCommand
{
public:
    SetValuesCommand(Dataset *dataset, const QList<QVector<int>> &indices, const QList<double> &values,
                     QUndoCommand *parentCommand = nullptr);

    void undo() override;
    void redo() override;

private:
    Dataset *m_dataset;
    QList<QVector<int>> m_indices;
    // The old elements' bytes, one after the other in the order of m_indices.
    QByteArray m_oldElements;
    QList<double> m_values;
};

// Names the object and moves it to its sorted place among its siblings.
void renameInPlace(Object *object, const QString &name);

// The objects of the list that hang in no tree.
QList<Object *> withoutParent(const QList<Object *> &objects);

// True when the objects may be deleted: at least one, and no document root.
bool canDelete(const QList<Object *> &objects);
