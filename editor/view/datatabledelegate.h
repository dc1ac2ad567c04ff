#pragma once

#include <QStyledItemDelegate>

// Cell editor of the dataset table: a line edit that accepts only numbers of
// the dataset's element type.
class DataTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};
