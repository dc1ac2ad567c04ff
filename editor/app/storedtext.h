#pragma once

#include <QString>

class QLineEdit;

// A stored text as a dialog's line edit shows it. A line edit cuts what it
// shows to its length limit (32767 characters unless raised), so the field's
// limit is raised to fit the text and leave room to type, and the stored text
// is written back as it was unless the user changed the field.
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
