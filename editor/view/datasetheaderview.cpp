/*
 * Lets a header section be edited in place. A double-click opens one hidden line edit over the
 * section, filled with the model's edit text and guarded by a validator that asks the table model
 * why a text is refused. Finishing the edit hands the text to the model's setHeaderData, and the
 * editor closes only when the model accepts it. Escape closes it with no change. While the editor
 * is hidden its signals stay blocked, so an editingFinished from hiding or losing focus commits
 * nothing.
 */
#include "datasetheaderview.h"

#include "dataset.h"
#include "datasettablemodel.h"
#include "edittextvalidator.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

DatasetHeaderView::DatasetHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    // The editor is made once, on the viewport, so that sectionViewportPosition places it
    // directly; every edit reuses it.
    editor = new QLineEdit(viewport());
    editor->hide();
    editor->blockSignals(true);
    // The header filters the editor's events so that it sees Escape before the line edit does.
    editor->installEventFilter(this);

    setSectionsClickable(true);
    connect(this, &QHeaderView::sectionDoubleClicked, this, &DatasetHeaderView::editHeader);
    connect(editor, &QLineEdit::editingFinished, this, &DatasetHeaderView::doneEditing);
}

bool DatasetHeaderView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        closeEditor();
        return true;
    }
    // The line edit finishes no unacceptable text and would stay open silently.
    explainRefusalOnCommitKey(watched, event);
    return false;
}

void DatasetHeaderView::editHeader(int edited)
{
    // Rows run along dimension 0 and columns along dimension 1, so the horizontal header edits the
    // scale of dimension 1.
    const int dimension = orientation() == Qt::Horizontal ? 1 : 0;
    if (!dataset || dimension >= dataset->dims.size())
        return;
    const Dataset *scale = dataset->scales.value(dimension);
    // Only a one-dimensional scale with one value per section can be edited. Otherwise the
    // double-click does nothing, just as the model then shows plain section numbers.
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

    // The old validator is deleted only after the new one is set, so the editor never points to a
    // deleted one.
    const QValidator *previous = editor->validator();
    const auto *tableModel = qobject_cast<const DatasetTableModel *>(model());
    const Qt::Orientation along = orientation();
    editor->setValidator(tableModel ? new EditTextValidator(
                                          [tableModel, edited, along](const QString &text) {
                                              return tableModel->headerTextRefusal(edited, along, text);
                                          },
                                          editor)
                                    : nullptr);
    editor->setToolTip(QString());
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
    // A refused text leaves the editor open with that text, so it can be corrected.
    if (model()->setHeaderData(section, orientation(), editor->text(), Qt::EditRole))
        closeEditor();
}

void DatasetHeaderView::closeEditor()
{
    // Signals are blocked first, so that losing focus and hiding fire no second editingFinished.
    editor->blockSignals(true);
    // Hidden, the editor would keep the keyboard focus and take the window's
    // keys, Ctrl+Z among them, for itself.
    if (editor->hasFocus() && parentWidget())
        parentWidget()->setFocus();
    editor->hide();
}
