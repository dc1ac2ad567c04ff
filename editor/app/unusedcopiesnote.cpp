/*
 * Runs the state-folder tidy on a worker thread and returns its future at once. A watcher brings
 * the result back to the GUI thread when the tidy finishes, and builds a text with one line per
 * copy and a locale-formatted total. It then shows that text in a box over the window. The box
 * appears only when some copy was found and the window still exists.
 */
#include "unusedcopiesnote.h"

#include <QObject>
#include <QDir>
#include <QFutureWatcher>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QtConcurrent>

QFuture<QVector<UnusedCopy>> noteUnusedCopies(QWidget *window)
{
    const QFuture<QVector<UnusedCopy>> tidied = QtConcurrent::run(tidyStateFolder);
    auto *watcher = new QFutureWatcher<QVector<UnusedCopy>>;
    // The window may close while the tidy runs; this guarded pointer then turns null and no box is
    // shown.
    const QPointer<QWidget> parent(window);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, parent] {
        const QVector<UnusedCopy> copies = watcher->result();
        // deleteLater rather than delete, because the watcher is still inside its own finished
        // signal.
        watcher->deleteLater();
        if (copies.isEmpty() || !parent)
            return;
        auto *box = new QMessageBox(QMessageBox::Information,
                                    QObject::tr("Copies of old contents"),
                                    unusedCopiesText(copies), QMessageBox::Ok, parent);
        // open() returns at once, so the slot does not block, and the box frees itself when it is
        // dismissed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    // Set only after the connection, so even a future that has already finished reaches the slot.
    watcher->setFuture(tidied);
    return tidied;
}

QString unusedCopiesText(const QVector<UnusedCopy> &copies)
{
    const QLocale locale;
    qint64 total = 0;
    QStringList lines;
    for (const UnusedCopy &copy : copies) {
        total += copy.bytes;
        const QString where = QDir::toNativeSeparators(copy.folder);
        const QString size = locale.formattedDataSize(copy.bytes);
        // A copy with no file it was made for gets the shorter line, without "made for".
        lines << (copy.madeFor.isEmpty()
                      ? QObject::tr("%1 (%2)").arg(where, size)
                      : QObject::tr("%1 (%2), made for %3")
                            .arg(where, size, QDir::toNativeSeparators(copy.madeFor)));
    }
    return QObject::tr(
                                       "These copies of old contents are kept, %1 in all, though no file will "
                                       "use them: they hold the contents that files had before saves that did not "
                                       "finish. Delete them once you no longer need them.")
               .arg(locale.formattedDataSize(total))
        + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}
