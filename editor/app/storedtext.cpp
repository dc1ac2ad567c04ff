/*
 * Lifts each line edit's length limit before text goes in, and keeps the stored text beside the
 * field's own rendering of it, so an untouched field gives back the stored text unchanged.
 */
#include "storedtext.h"

#include <QLineEdit>

#include <climits>

void holdWholeText(QLineEdit *field)
{
    field->setMaxLength(INT_MAX);
}

void holdWholeTexts(QWidget *form)
{
    for (QLineEdit *field : form->findChildren<QLineEdit *>())
        holdWholeText(field);
}

void StoredText::showIn(QLineEdit *field, const QString &text)
{
    holdWholeText(field);
    field->setText(text);
    stored = text;
    shown = field->text();
}

QString StoredText::takeFrom(const QLineEdit *field) const
{
    const QString current = field->text();
    return current == shown ? stored : current;
}
