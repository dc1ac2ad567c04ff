#include "datatabledelegate.h"

#include "datasettablemodel.h"
#include "edittextvalidator.h"

#include <QLineEdit>

QWidget *DataTableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    const auto *model = qobject_cast<const DatasetTableModel *>(index.model());
    if (!lineEdit || !model)
        return editor;
    const QPersistentModelIndex cell(index);
    lineEdit->setValidator(new EditTextValidator(
        [model, cell](const QString &text) { return model->cellTextRefusal(cell, text); }, lineEdit));
    return editor;
}

// The base class keeps an editor with a refused text open on these keys but
// says nothing; the user must learn why nothing was stored.
bool DataTableDelegate::eventFilter(QObject *watched, QEvent *event)
{
    explainRefusalOnCommitKey(watched, event);
    return QStyledItemDelegate::eventFilter(watched, event);
}
