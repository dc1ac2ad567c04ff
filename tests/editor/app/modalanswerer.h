#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

// A message box or file dialog that the code under test opened.
struct OpenedDialog
{
    QString title;
    QString text;
    // Of a message box: its informative and detailed texts, and whether it
    // fits on its screen both as shown and with its details open.
    QString informativeText;
    QString detailedText;
    bool fitsScreen = true;
    // Of a file dialog: the file it proposed.
    QString proposedFile;
};

// Answers the modal dialogs of the code under test from a queue, one answer
// per dialog, and records each: a message box by the text of the button to
// click (without "&") or by a key pressed on it, a file dialog by the path to
// choose (empty: cancel). A message box without a queued answer is recorded
// and refused; a progress dialog is left alone; any other dialog is recorded
// with its class name as text and handed to `fill` and accepted, or closed
// when there is no `fill`.
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer();

    void queue(const QString &answer) { answers.append({answer, 0}); }
    // As a user at the keyboard: the key goes to the box's focused button.
    void queueKey(int key) { answers.append({QString(), key}); }
    // Message boxes stay open, unanswered, while this says so.
    std::function<bool()> holdWhile;
    std::function<void(QDialog *)> fill;

    QList<OpenedDialog> opened;
    int unanswered = 0;

private:
    struct Answer
    {
        QString text;
        int key;
    };

    void answerActiveDialog();

    QList<Answer> answers;
    bool acceptPending = false;
    QTimer timer;
};
