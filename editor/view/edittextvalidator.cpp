/*
 * Checks an editor's text against a refusal rule and says why a text is refused. The validator
 * reports a refused text as Intermediate so the line edit keeps it; explainRefusal asks the same
 * rule again and shows its reason as a tooltip, on Return, Enter, Tab or Backtab.
 */
#include "edittextvalidator.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

namespace {

bool isCommitKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (static_cast<const QKeyEvent *>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

} // namespace

EditTextValidator::EditTextValidator(Refusal refusal, QObject *parent)
    : QValidator(parent)
    , rule(std::move(refusal))
{
}

QValidator::State EditTextValidator::validate(QString &input, int &) const
{
    // Intermediate, never Invalid: the keystroke stays in the editor, and the line edit does not
    // count the text as acceptable input.
    return refusal(input).isEmpty() ? Acceptable : Intermediate;
}

QString EditTextValidator::refusal(const QString &text) const
{
    return rule(text);
}

bool explainRefusal(QLineEdit *editor)
{
    const auto *validator = qobject_cast<const EditTextValidator *>(editor->validator());
    const QString reason = validator ? validator->refusal(editor->text()) : QString();
    // Set even when empty, so a reason left from an earlier refused text is cleared.
    editor->setToolTip(reason);
    if (reason.isEmpty())
        return false;
    QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), reason, editor);
    return true;
}

void explainRefusalOnCommitKey(QObject *watched, const QEvent *event)
{
    if (auto *editor = qobject_cast<QLineEdit *>(watched); editor && isCommitKey(event))
        explainRefusal(editor);
}
