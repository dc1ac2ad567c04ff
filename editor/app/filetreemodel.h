#pragma once

#include "filemodel.h"

// The whole tree, with the document's root as the only top-level row. Drops
// of a dragged object become move commands.
class FileTreeModel : public FileModel
{
    Q_OBJECT

public:
    explicit FileTreeModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;

    // Commands change the tree behind the model's back: moves the views'
    // persistent indexes (expanded rows, selection) to the rows where their
    // objects are now, or drops them for objects no longer in the tree.
    void refresh() override;
};
