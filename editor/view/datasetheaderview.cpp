#include "datasetheaderview.h"

#include "dataset.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QValidator>

namespace {

QValidator *validatorFor(const Dataset *dataset, QObject *parent)
{
    if (dataset->type == Dataset::Int32)
        return new QIntValidator(parent);
    return new QDoubleValidator(parent);
}

} // namespace

DatasetHeaderView::DatasetHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    editor = new QLineEdit(viewport());
    editor->hide();
    editor->blockSignals(true);
    editor->installEventFilter(this);

    setSectionsClickable(true);
    connect(this, &QHeaderView::sectionDoubleClicked, this, &DatasetHeaderView::editHeader);
    connect(editor, &QLineEdit::editingFinished, this, &DatasetHeaderView::doneEditing);
}

bool DatasetHeaderView::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        closeEditor();
        return true;
    }
    return false;
}

void DatasetHeaderView::editHeader(int edited)
{
    const int dimension = orientation() == Qt::Horizontal ? 1 : 0;
    if (!dataset || dimension >= dataset->dims.size())
        return;
    const Dataset *scale = dataset->scales.value(dimension);
    if (!scale || scale->dims.size() != 1 || scale->count != dataset->dims[dimension])
        return;

    QRect geometry = editor->geometry();
    editor->setText(model()->headerData(edited, orientation(), Qt::EditRole).toString());
    const auto *table = qobject_cast<const QTableView *>(parentWidget());
    if (table)
        geometry.setHeight(table->verticalHeader()->defaultSectionSize());
    if (orientation() == Qt::Horizontal)
        geometry.moveLeft(sectionViewportPosition(edited));
    else
        geometry.moveTop(sectionViewportPosition(edited));

    const QValidator *previous = editor->validator();
    editor->setValidator(validatorFor(scale, editor));
    delete previous;
    editor->setGeometry(geometry);
    editor->blockSignals(false);
    editor->setFocus();
    editor->selectAll();
    editor->show();
    section = edited;
}

void DatasetHeaderView::doneEditing()
{
    if (model()->setHeaderData(section, orientation(), editor->text(), Qt::EditRole))
        closeEditor();
}

void DatasetHeaderView::closeEditor()
{
    editor->blockSignals(true);
    editor->hide();
}
