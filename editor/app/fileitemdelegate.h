#pragma once

#include <QStyledItemDelegate>

// Cell editor of the file browser: a line edit that holds a text of any
// length, and that takes for a value only what the dataset can store and says
// why it refuses a text, as the dataset table's cells do.
class FileItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
