#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// A line edit cuts what it shows, takes from a paste and is given by setText
// to its length limit, 32767 characters unless raised. Every editor and dialog
// field of a text lifts the limit here, before it is given any text.
void holdWholeText(QLineEdit *field);
// The same for every line edit of a form, those inside its combo and spin boxes too.
void holdWholeTexts(QWidget *form);

// A stored text as a dialog's line edit shows it: written back as it was
// unless the user changed the field.
class StoredText
{
public:
    void showIn(QLineEdit *field, const QString &text);
    // The stored text while `field` still shows it, else the field's text.
    QString takeFrom(const QLineEdit *field) const;

private:
    QString stored;
    QString shown;
};
