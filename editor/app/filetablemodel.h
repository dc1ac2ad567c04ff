/*
 * Declares the flat model that the pane puts behind its filter proxy. refresh, which the pane
 * calls after each undo stack change, refills m_datasets through collectDatasets, and index,
 * parent and rowCount present that list as rows with no children.
 */
#pragma once

#include "filemodel.h"

#include <QList>

class Dataset;

// Flat list of every dataset of the document, named by path.
class FileTableModel : public FileModel
{
    Q_OBJECT

public:
    explicit FileTableModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void refresh() override;

private:
    void collectDatasets(Object *object);

    QList<Dataset *> m_datasets;
};
