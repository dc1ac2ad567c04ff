#pragma once

#include <QValidator>

#include <functional>

class QEvent;
class QLineEdit;

// Holds every text that its rule refuses as unfinished instead of dropping
// keystrokes, so an editor keeps what was typed (never turning "2.7" into 27)
// and can say why it does not store it.
class EditTextValidator : public QValidator
{
    Q_OBJECT

public:
    // Why a text cannot be stored; empty when it can.
    using Refusal = std::function<QString(const QString &text)>;

    EditTextValidator(Refusal refusal, QObject *parent);

    State validate(QString &input, int &position) const override;
    QString refusal(const QString &text) const;

private:
    Refusal rule;
};

// Shows next to the editor why its validator refuses its text; false when the
// text can be stored.
bool explainRefusal(QLineEdit *editor);

// For an editor's event filter: on a key that commits the edit, says why the
// editor's text is refused, since the editor then stays open without a word.
void explainRefusalOnCommitKey(QObject *watched, const QEvent *event);
