#pragma once

#include <QAbstractItemModel>
#include <QStringList>

class Dataset;
class Object;
class QUndoStack;
class Validator;
struct UnitConversion;

// Presents the objects of a document tree in five columns and turns in-place
// edits into commands on the window's undo stack. It never changes the tree
// itself; the file browser refreshes the views after each change of the stack.
class FileModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, TypeColumn, ValueColumn, UnitColumn, CommentColumn, ColumnCount };

    explicit FileModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // Rebuilds what a model keeps beside the tree; nothing for the tree itself.
    virtual void refresh();

    void setFile(Object *root);
    Object *root() const;
    void setUndoStack(QUndoStack *undoStack);
    QUndoStack *undoStack() const;
    void setValidator(Validator *validator);
    bool useDisplayUnits() const;

    QString valueText(Dataset *dataset) const;
    // Why the editor of the index cannot store `text`; empty when it can. The
    // start text always can, since closing on it changes nothing.
    QString editTextRefusal(const QModelIndex &index, const QString &text) const;
    static QString typeName(Dataset *dataset);

    static Object *objectOf(const QModelIndex &index);

public slots:
    void setUseDisplayUnits(bool useDisplayUnits);

private:
    QVariant displayData(Object *object, int column) const;
    QVariant editData(Object *object, int column) const;
    QVariant decoration(Object *object) const;
    QVariant toolTip(Object *object) const;
    bool setValue(Object *object, const QVariant &value);
    const UnitConversion *conversionOf(const Dataset *dataset) const;

    Object *m_root = nullptr;
    QUndoStack *m_undoStack = nullptr;
    Validator *m_validator = nullptr;
    bool m_useDisplayUnits = true;
};
