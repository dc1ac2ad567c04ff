#include "file.h"
#include "fileformats.h"
#include "filereader.h"
#include "oldcontentscopy.h"
#include "unfinishedsave.h"
#include "windowfixture.h"

#include "caselabel.h"
#include "qtprinters.h"
#include "treedump.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

// Opening a file whose save in place never finished: the window says so,
// names the copy of the old contents and does what the user answers.
namespace {

const QStringList oldLines = {"D /kept dims=2 data=1,2"};
const QStringList laterLines = {"D /later dims=3 data=7,8,9"};

enum class Shown { File, Copy };

struct AnswerCase
{
    std::string label;
    QString answer;
    Shown shown;
    // Whether the file holds the old contents afterwards.
    bool oldContentsBack;
    bool copyStays;
};

class UnfinishedSave : public WindowFixture
{
protected:
    // What a save killed after it took its copy and wrote part of the new
    // contents leaves: the copy, and a file that holds something else.
    QString leaveUnfinishedSave(const QString &path)
    {
        return ::leaveUnfinishedSave(path, laterBytes);
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QByteArray laterBytes;
};

class UnfinishedSaveOffer : public UnfinishedSave, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(UnfinishedSaveOffer, NamesTheCopyAndPutsItBackOpensItOrKeepsTheFile)
{
    const AnswerCase &row = GetParam();
    laterBytes = contents(writeDataFile(QStringLiteral("later.vrx"), laterLines));
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), oldLines);
    const QByteArray oldBytes = contents(path);
    const QString copy = leaveUnfinishedSave(path);
    ASSERT_FALSE(copy.isEmpty());

    dialogs.queue(row.answer);
    auto *window = new MainWindow;
    window->showCascaded();
    loadAndWait(*window, path);

    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened.first().title, QStringLiteral("Unfinished save"));
    EXPECT_TRUE(dialogs.opened.first().text.contains(copy)) << dialogs.opened.first().text.toStdString();
    ASSERT_NE(document(*window), nullptr);
    // The copy shows as a document of its own, bound to no file.
    EXPECT_EQ(document(*window)->filePath, row.shown == Shown::Copy ? QString() : path);
    EXPECT_EQ(window->windowFilePath(), row.shown == Shown::Copy ? QStringLiteral("Old contents of doc.vrx") : path);
    const bool showsOld = row.shown == Shown::Copy || row.oldContentsBack;
    EXPECT_EQ(dumpTree(document(*window)).contains(QStringLiteral("kept")), showsOld)
        << dumpTree(document(*window)).toStdString();
    EXPECT_TRUE(contents(path) == (row.oldContentsBack ? oldBytes : laterBytes));
    EXPECT_EQ(QFile::exists(copy), row.copyStays);
    if (row.copyStays) {
        EXPECT_TRUE(contents(copy) == oldBytes);
    }
}

const AnswerCase answerCases[] = {
    {"PutBack", QStringLiteral("Put Back the Old Contents"), Shown::File, true, false},
    {"OpenTheCopy", QStringLiteral("Open the Copy"), Shown::Copy, false, true},
    {"KeepTheFile", QStringLiteral("Keep the File as It Is"), Shown::File, false, false},
};

INSTANTIATE_TEST_SUITE_P(Answers, UnfinishedSaveOffer, testing::ValuesIn(answerCases), CaseLabel());

// Enter takes the default, Open the Copy. Nothing on disk changes, and the
// edits made to the old contents are never written into the copy: Keep the
// File as It Is, answered later in another window, deletes the copy and not
// them, and Save asks where they go.
TEST_F(UnfinishedSave, TheDefaultChangesNothingOnDiskAndSaveAsksWhere)
{
    laterBytes = contents(writeDataFile(QStringLiteral("later.vrx"), laterLines));
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), oldLines);
    const QByteArray oldBytes = contents(path);
    const QString copy = leaveUnfinishedSave(path);
    ASSERT_FALSE(copy.isEmpty());

    dialogs.queueKey(Qt::Key_Return);
    auto *window = new MainWindow;
    window->showCascaded();
    loadAndWait(*window, path);
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Unfinished save"));
    EXPECT_EQ(dialogs.unanswered, 0);
    EXPECT_TRUE(contents(path) == laterBytes);
    EXPECT_TRUE(contents(copy) == oldBytes);
    ASSERT_NE(document(*window), nullptr);
    EXPECT_TRUE(dumpTree(document(*window)).contains(QStringLiteral("kept"))) << dumpTree(document(*window)).toStdString();
    EXPECT_TRUE(document(*window)->filePath.isEmpty()) << document(*window)->filePath.toStdString();
    EXPECT_FALSE(window->windowTitle().contains(QFileInfo(copy).fileName())) << window->windowTitle().toStdString();

    comment(*window, QStringLiteral("/kept"));
    const QString edited = dumpTree(document(*window));
    dialogs.queue(QStringLiteral("Keep the File as It Is"));
    auto *other = new MainWindow;
    other->showCascaded();
    loadAndWait(*other, path);
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(dumpTree(document(*window)), edited);

    const QString saved = folder.filePath(QStringLiteral("saved.vrx"));
    dialogs.queue(saved);
    action(*window, "actionSave")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 3);
    EXPECT_EQ(dialogs.opened[2].title, QStringLiteral("Save File"));
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(document(*window)->filePath, saved);
    EXPECT_TRUE(contents(path) == laterBytes);
    EXPECT_FALSE(QFile::exists(copy));
    const std::unique_ptr<FileReader> reader(createFileReader(saved));
    ASSERT_TRUE(reader->read());
    const std::unique_ptr<File> written(reader->root);
    EXPECT_EQ(dumpTree(written.get()), edited);
}

} // namespace
