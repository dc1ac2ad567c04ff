#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

constexpr int pollIntervalMs = 10;

QString plainText(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

ModalAnswerer::ModalAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::answerActiveDialog);
    timer.start(pollIntervalMs);
}

void ModalAnswerer::answerActiveDialog()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        opened.append({box->windowTitle(), box->text()});
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        for (QAbstractButton *button : box->buttons()) {
            if (!answer.isEmpty() && plainText(button->text()) == answer) {
                button->click();
                return;
            }
        }
        ++unanswered;
        box->reject();
        if (box->isVisible())
            box->done(QMessageBox::Cancel);
        return;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        opened.append({dialog->windowTitle(), dialog->directory().path()});
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(answer);
        QMetaObject::invokeMethod(dialog, "accept");
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        opened.append({dialog->windowTitle(), QString::fromLatin1(dialog->metaObject()->className())});
        dialog->reject();
    }
}
