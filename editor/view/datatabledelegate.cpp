#include "datatabledelegate.h"

#include "dataset.h"
#include "datasettablemodel.h"
#include "datasetview.h"

#include <QLineEdit>
#include <QValidator>

QWidget *DataTableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    const auto *model = qobject_cast<const DatasetTableModel *>(index.model());
    if (!lineEdit || !model)
        return editor;
    const auto *view = qobject_cast<const DatasetView *>(model->QObject::parent());
    if (!view || !view->dataset)
        return editor;
    if (view->dataset->type == Dataset::Int32)
        lineEdit->setValidator(new QIntValidator(lineEdit));
    else
        lineEdit->setValidator(new QDoubleValidator(lineEdit));
    return editor;
}
