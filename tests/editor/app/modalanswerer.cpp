/*
 * Answers the modal dialogs of the code under test and records each one, polling every few
 * milliseconds for the active modal widget. Each dialog takes the next answer from a first-in,
 * first-out queue. A message box gets a key press or a click on the button whose text matches, and
 * is refused and counted when nothing matches. A file dialog gets a file and a queued accept, a
 * progress dialog is left alone, and any other dialog goes to `fill` and is accepted.
 * `acceptPending` makes ticks skip everything until the queued accept has run.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QTest>

namespace {

// Poll period, so a dialog waits about this long before it is answered.
constexpr int pollIntervalMs = 10;

// Takes the text by value, so removing every '&' leaves the button's own text alone: "&Save"
// compares as "Save".
QString plainText(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Compares the frame size with the screen's available size, then again after each click on an
// ActionRole button of a box that has detailed text. It is true only when every check fits. The
// clicks are not undone, so the box is left in whatever state they toggled it to.
bool fitsScreen(QMessageBox *box)
{
    const QSize room = box->screen()->availableGeometry().size();
    const auto fits = [box, &room] {
        const QSize size = box->frameGeometry().size();
        return size.width() <= room.width() && size.height() <= room.height();
    };
    bool fitting = fits();
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::ActionRole && !box->detailedText().isEmpty()) {
            button->click();
            fitting = fitting && fits();
        }
    }
    return fitting;
}

} // namespace

ModalAnswerer::ModalAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::answerActiveDialog);
    timer.start(pollIntervalMs);
}

void ModalAnswerer::answerActiveDialog()
{
    // Until the queued accept runs, the active modal may still be the same file dialog; answering
    // it again would record it twice and use up another answer.
    if (acceptPending)
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        // Holding returns before anything is recorded or taken from the queue, so the same box is
        // handled in full on a later tick.
        if (holdWhile && holdWhile())
            return;
        opened.append(
            {box->windowTitle(), box->text(), box->informativeText(), box->detailedText(), fitsScreen(box), {}});
        // An empty queue gives empty text and key 0, which matches no button and ends in the
        // refusal below.
        const Answer answer = answers.isEmpty() ? Answer{QString(), 0} : answers.takeFirst();
        if (answer.key != 0) {
            // Falls back to the box itself when no child has focus.
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key(answer.key));
            return;
        }
        for (QAbstractButton *button : box->buttons()) {
            // An empty answer text never matches, so an answer that is neither a key nor a known
            // button text also counts as unanswered.
            if (!answer.text.isEmpty() && plainText(button->text()) == answer.text) {
                button->click();
                return;
            }
        }
        ++unanswered;
        box->reject();
        // If reject leaves the box on screen, done closes it with Cancel as the result.
        if (box->isVisible())
            box->done(QMessageBox::Cancel);
        return;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        opened.append(
            {dialog->windowTitle(), dialog->directory().path(), {}, {}, true, dialog->selectedFiles().value(0)});
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst().text;
        if (answer.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(answer);
        // Queued: accepting may ask whether to replace an existing file, and
        // that box is answered by a later tick, which cannot come while this one runs.
        acceptPending = true;
        QMetaObject::invokeMethod(
            dialog,
            [this, dialog] {
                acceptPending = false;
                QMetaObject::invokeMethod(dialog, "accept");
            },
            Qt::QueuedConnection);
        return;
    }
    // A load's progress shows on a busy machine; it asks nothing and closes by itself.
    if (qobject_cast<QProgressDialog *>(modal))
        return;
    // Reached only by dialogs that are neither message boxes, file dialogs nor progress dialogs.
    if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        opened.append(
            {dialog->windowTitle(), QString::fromLatin1(dialog->metaObject()->className()), {}, {}, true, {}});
        if (!fill) {
            dialog->reject();
            return;
        }
        // Runs before accept, so the values it enters are in the fields when the dialog is
        // accepted.
        fill(dialog);
        dialog->accept();
    }
}
