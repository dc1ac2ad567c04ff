#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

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
// click (without "&"), a file dialog by the path to choose (empty: cancel).
// A message box without a queued answer is recorded and refused; a progress
// dialog is left alone; any other dialog is recorded with its class name as
// text and closed.
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer();

    void queue(const QString &answer) { answers.append(answer); }
    // Message boxes stay open, unanswered, while this says so.
    std::function<bool()> holdWhile;

    QList<OpenedDialog> opened;
    int unanswered = 0;

private:
    void answerActiveDialog();

    QStringList answers;
    QTimer timer;
};
