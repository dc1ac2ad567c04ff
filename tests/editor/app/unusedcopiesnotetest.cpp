/*
 * Checks noteUnusedCopies on a shown main window. A file gets an unfinished save left behind and
 * is then removed, so the copies have no file to serve. The note must name their folder, their
 * total size as QLocale formats it, and the removed file. A second call must open no dialog and
 * delete nothing.
 */
#include "unfinishedsave.h"
#include "unusedcopiesnote.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

// The window tells the user, once, where the copies of old contents that no
// file will use are and how large they are.
namespace {

class UnusedCopiesNote : public WindowFixture
{
protected:
    // Points XDG_STATE_HOME into the fixture folder for this test; TearDown unsets it so later
    // tests do not inherit it.
    void SetUp() override { qputenv("XDG_STATE_HOME", QFile::encodeName(folder.filePath(QStringLiteral("state")))); }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }
};

TEST_F(UnusedCopiesNote, SaysWhereAndHowLargeOnce)
{
    const QString gone = folder.filePath(QStringLiteral("gone.bin"));
    QFile file(gone);
    // 12 is the byte length of "old contents", so a short write fails here.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old contents") == 12);
    file.close();
    const QString entry = QFileInfo(leaveUnfinishedSave(gone, "cut")).absolutePath();
    ASSERT_TRUE(QFile::remove(gone));
    qint64 size = 0;
    // The expected size sums every file in the copies' folder, hidden ones included.
    for (const QFileInfo &kept : QDir(entry).entryInfoList(QDir::Files | QDir::Hidden))
        size += kept.size();
    auto *window = new MainWindow;
    window->show();
    dialogs.queue(QStringLiteral("OK"));

    noteUnusedCopies(window);
    ASSERT_TRUE(waitFor([&] { return !dialogs.opened.isEmpty(); })) << "nothing was said";
    const OpenedDialog note = dialogs.opened.first();
    EXPECT_EQ(note.title, QStringLiteral("Copies of old contents"));
    EXPECT_TRUE(note.text.contains(QStringLiteral("%1 (%2), made for %3")
                                       .arg(QDir::toNativeSeparators(entry), QLocale().formattedDataSize(size),
                                            QDir::toNativeSeparators(gone))))
        << note.text.toStdString();

    const QFuture<QVector<UnusedCopy>> again = noteUnusedCopies(window);
    ASSERT_TRUE(waitFor([&] { return again.isFinished(); }));
    // One more turn of the event loop lets any dialog queued by the finished future appear before
    // the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.opened.size(), 1) << "said twice";
    EXPECT_TRUE(QFileInfo(entry).isDir()) << "the last copy of a file's old contents was removed unasked";
}

} // namespace
