/*
 * Flattens the tree into one list of datasets, in depth-first order with an object's own datasets
 * before those of its children, and shows each as a top-level row. The name column shows the
 * dataset's full path and cannot be edited; the other columns come from FileModel. The list
 * changes only in refresh, so it keeps its rows until that runs.
 */
#include "filetablemodel.h"

#include "dataset.h"

FileTableModel::FileTableModel(QObject *parent)
    : FileModel(parent)
{
}

QModelIndex FileTableModel::index(int row, int column, const QModelIndex &parent) const
{
    // The extra bound keeps a row beyond the list from being read.
    if (!hasIndex(row, column, parent) || row >= m_datasets.size())
        return QModelIndex();
    return createIndex(row, column, m_datasets[row]);
}

QModelIndex FileTableModel::parent(const QModelIndex & /*index*/) const
{
    return QModelIndex();
}

int FileTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_datasets.size();
}

QVariant FileTableModel::data(const QModelIndex &index, int role) const
{
    // The full path replaces the bare name, since rows from different groups may share a name.
    if (role == Qt::DisplayRole && index.column() == NameColumn)
        return index.isValid() ? objectOf(index)->path() : QVariant();
    return FileModel::data(index, role);
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex &index) const
{
    // Only the base flags remain here, which also leaves this column without the drag and drop
    // that FileModel adds.
    if (index.column() == NameColumn)
        return QAbstractItemModel::flags(index);
    return FileModel::flags(index);
}

void FileTableModel::refresh()
{
    // Proxies above map rows by position, so they must learn that all changed.
    beginResetModel();
    m_datasets.clear();
    if (root())
        collectDatasets(root());
    endResetModel();
}

void FileTableModel::collectDatasets(Object *object)
{
    // An object's own datasets come before those of its children.
    m_datasets.append(object->datasets());
    for (Object *child : object->objects())
        collectDatasets(child);
}
