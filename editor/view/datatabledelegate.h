#pragma once

#include <QStyledItemDelegate>

// Cell editor of the dataset table: a line edit that takes only what the cell
// can store and says why when it refuses a text.
class DataTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
