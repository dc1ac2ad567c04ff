#include "fileitemdelegate.h"

#include "edittextvalidator.h"
#include "filemodel.h"
#include "storedtext.h"

#include <QAbstractProxyModel>
#include <QLineEdit>

QWidget *FileItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    if (!lineEdit)
        return editor;
    holdWholeText(lineEdit);

    // The dataset list edits through its filter.
    QModelIndex sourceIndex = index;
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(sourceIndex.model()))
        sourceIndex = proxy->mapToSource(sourceIndex);
    const auto *model = qobject_cast<const FileModel *>(sourceIndex.model());
    if (!model)
        return editor;
    const QPersistentModelIndex cell(sourceIndex);
    lineEdit->setValidator(new EditTextValidator(
        [model, cell](const QString &text) { return model->editTextRefusal(cell, text); }, lineEdit));
    return editor;
}

// The base class keeps an editor with a refused text open on these keys but
// says nothing; the user must learn why nothing was stored.
bool FileItemDelegate::eventFilter(QObject *watched, QEvent *event)
{
    explainRefusalOnCommitKey(watched, event);
    return QStyledItemDelegate::eventFilter(watched, event);
}
