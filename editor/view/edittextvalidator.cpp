#include "edittextvalidator.h"

#include <QLineEdit>
#include <QToolTip>

EditTextValidator::EditTextValidator(Refusal refusal, QObject *parent)
    : QValidator(parent)
    , rule(std::move(refusal))
{
}

QValidator::State EditTextValidator::validate(QString &input, int &) const
{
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
    editor->setToolTip(reason);
    if (reason.isEmpty())
        return false;
    QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), reason, editor);
    return true;
}
