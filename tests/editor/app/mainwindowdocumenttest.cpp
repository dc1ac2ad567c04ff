#include "caselabel.h"
#include "dataset.h"
#include "file.h"
#include "filereader.h"
#include "fileformats.h"
#include "fileview.h"
#include "recentfiles.h"
#include "treedump.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <memory>

// A document's life in one window: load, edit, save, reload and the prompts.
namespace {

const QStringList sample = {"D /a dims=3 data=1,2,3", "G /g", "D /g/b dims=2 data=4,5"};
const QStringList changedSample = {"D /a dims=3 data=7,8,9", "D /c dims=1 data=1"};

QString dumpOfFile(const QString &path)
{
    const std::unique_ptr<FileReader> reader(createFileReader(path));
    if (!reader->read())
        return QStringLiteral("<unreadable: %1>").arg(reader->errorString);
    const std::unique_ptr<File> tree(reader->root);
    return dumpTree(tree.get());
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DocumentWindow : public WindowFixture
{
protected:
    // Shows the document of `path` with one edit in its history; returns the edited tree.
    File *showEditedDocument(const QString &path)
    {
        window.show();
        loadAndWait(window, path);
        comment(window, QStringLiteral("/a"));
        return document(window);
    }

    MainWindow window;
};

TEST_F(DocumentWindow, LoadsShowsSavesAnEditAndKeepsTheCleanStateOfTheHistory)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    window.show();
    loadAndWait(window, path);
    ASSERT_NE(document(window), nullptr);
    EXPECT_EQ(document(window)->filePath, path);
    EXPECT_EQ(window.windowFilePath(), path);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex(), 1);
    for (const char *name : {"actionSave", "actionSaveAs", "actionReload", "actionUseDisplayUnits", "actionZoomIn",
                             "actionZoomOut"})
        EXPECT_TRUE(action(window, name)->isEnabled()) << name;

    comment(window, QStringLiteral("/a"));
    EXPECT_TRUE(window.isWindowModified());
    File *editedTree = document(window);
    const QString edited = dumpTree(editedTree);
    action(window, "actionSave")->trigger();
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(dumpOfFile(path), edited);

    // The file holds the shown tree now: the window keeps it and its history,
    // and undoing moves away from the clean state.
    const QList<QAction *> editEntries = window.findChild<QMenu *>(QStringLiteral("editMenu"))->actions();
    ASSERT_GE(editEntries.size(), 3);
    EXPECT_TRUE(editEntries[2]->isSeparator());
    editEntries[0]->trigger();
    EXPECT_EQ(document(window), editedTree);
    EXPECT_TRUE(document(window)->findObject(QStringLiteral("/a"))->comment.isEmpty());
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

TEST_F(DocumentWindow, LoadingAPathThatDoesNotExistSaysSoAndKeepsTheStartPage)
{
    const QString missing = folder.filePath(QStringLiteral("missing.vrx"));
    window.load(missing);
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QString());
    EXPECT_EQ(dialogs.opened[0].text, QStringLiteral("The file %1 does not exist").arg(missing));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(document(window), nullptr);
    EXPECT_TRUE(RecentFiles::paths().isEmpty());
}

struct FailedReadCase
{
    const char *label;
    const char *name;
    // Otherwise a file of bytes that no reader makes sense of.
    bool isFolder;
    // What the box says about the file, beyond the reader's own text.
    const char *reason;
};

class FailedRead : public DocumentWindow, public testing::WithParamInterface<FailedReadCase>
{
protected:
    // Makes the unreadable path; a folder passes the existence test, and its read fails.
    QString makeUnreadable() const
    {
        const QString path = folder.filePath(QString::fromLatin1(GetParam().name));
        if (GetParam().isFolder) {
            EXPECT_TRUE(QDir().mkpath(path));
            return path;
        }
        QRandomGenerator bytes(7);
        QByteArray content(4096, '\0');
        for (char &byte : content)
            byte = static_cast<char>(bytes.bounded(256));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // What the window should say: the file and the reader's own reason, else that the file could not be read.
    static QString expectedReason(const QString &path)
    {
        const std::unique_ptr<FileReader> reader(createFileReader(path));
        EXPECT_FALSE(reader->read());
        const QString file = QDir::toNativeSeparators(path);
        return reader->errorString.isEmpty()
                   ? QStringLiteral("%1 could not be read.").arg(file)
                   : QStringLiteral("%1 could not be loaded:\n%2").arg(file, reader->errorString);
    }
};

TEST_P(FailedRead, SaysWhyAndKeepsThePreviousDocument)
{
    const QString good = writeDataFile(QStringLiteral("good.vrx"), sample);
    loadAndWait(window, good);
    File *before = document(window);
    const QString broken = makeUnreadable();
    const QString reason = expectedReason(broken);

    dialogs.queue(QStringLiteral("OK"));
    loadAndWait(window, broken);
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Cannot load file"));
    EXPECT_EQ(dialogs.opened[0].text, reason);
    EXPECT_TRUE(reason.contains(QString::fromLatin1(GetParam().reason))) << reason.toStdString();
    EXPECT_EQ(dialogs.unanswered, 0);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(document(window), before);
    EXPECT_EQ(window.windowFilePath(), good);
    EXPECT_EQ(RecentFiles::paths(), QStringList{good});
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRead,
                         testing::Values(FailedReadCase{"FolderNamedCsv", "folder.csv", true, "could not be"},
                                         FailedReadCase{"FolderNamedVrx", "folder.vrx", true, "it is a folder"},
                                         FailedReadCase{"RandomBytesNamedVrx", "noise.vrx", false,
                                                        "it is not an HDF5 file"},
                                         FailedReadCase{"RandomBytesNamedMat", "noise.mat", false, "not a MAT file"}),
                         CaseLabel());

TEST_F(DocumentWindow, ACleanDocumentFollowsItsFileOnDisk)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    window.show();
    loadAndWait(window, path);
    File *first = document(window);
    writeDataFile(QStringLiteral("doc.vrx"), changedSample);
    ASSERT_TRUE(waitFor([&] { return document(window) != first && window.isEnabled(); }));
    EXPECT_EQ(dumpTree(document(window)), dumpOfFile(path));
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

TEST_F(DocumentWindow, AModifiedDocumentAsksBeforeFollowingItsFileAndAsksAgainAfterCancel)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    File *edited = showEditedDocument(path);

    dialogs.queue(QStringLiteral("Cancel"));
    writeDataFile(QStringLiteral("doc.vrx"), changedSample);
    ASSERT_TRUE(waitFor([this] { return dialogs.opened.size() == 1; }));
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Reload?"));
    EXPECT_EQ(dialogs.opened[0].text, QStringLiteral("The file has changed on disk. Do you want to reload it?"));
    QTest::qWait(200);
    EXPECT_EQ(document(window), edited);
    EXPECT_TRUE(window.isWindowModified());

    dialogs.queue(QStringLiteral("Reload"));
    writeDataFile(QStringLiteral("doc.vrx"), sample);
    ASSERT_TRUE(waitFor([&] { return document(window) != edited && window.isEnabled(); }));
    EXPECT_EQ(dialogs.opened.size(), 2);
    EXPECT_FALSE(window.isWindowModified());
}

TEST_F(DocumentWindow, ARewriteInStepsAsksOnceAndItsLaterChangesAreFoldedIn)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    const QByteArray changed = contentOf(writeDataFile(QStringLiteral("changed.vrx"), changedSample));
    File *edited = showEditedDocument(path);

    // Open, write, close, as other programs rewrite a file in place; each step is a change on disk.
    int step = 0;
    QFile target(path);
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        if (step == 0)
            EXPECT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        else if (step == 1)
            target.write(changed.left(changed.size() / 2)), target.flush();
        else if (step == 2)
            target.write(changed.mid(changed.size() / 2)), target.close();
        if (++step == 4)
            writer.stop();
    });
    dialogs.holdWhile = [&step] { return step < 4; };
    dialogs.queue(QStringLiteral("Reload"));
    writer.start(100);
    ASSERT_TRUE(waitFor([&] { return step == 4 && window.isEnabled() && document(window) != edited; }));
    // Notifications that come late find a clean document.
    QTest::qWait(500);
    ASSERT_TRUE(waitFor([&] { return window.isEnabled(); }));
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].text, QStringLiteral("The file has changed on disk. Do you want to reload it?"));
    EXPECT_EQ(dumpTree(document(window)), dumpOfFile(path));
    EXPECT_FALSE(window.isWindowModified());
}

TEST_F(DocumentWindow, AFailedWriteKeepsTheOldFileAndTheModifiedMarkAndSaysWhy)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    window.show();
    loadAndWait(window, path);
    comment(window, QStringLiteral("/a"));
    const QByteArray onDisk = contentOf(path);
    // Values that do not fill the shape cannot be written.
    Dataset *dataset = document(window)->findDataset(QStringLiteral("/g/b"));
    ASSERT_NE(dataset, nullptr);
    dataset->data.chop(1);

    action(window, "actionSave")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Cannot save file"));
    EXPECT_TRUE(dialogs.opened[0].text.contains(QStringLiteral("/g/b"))) << dialogs.opened[0].text.toStdString();
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(contentOf(path), onDisk);

    // Closing asks; a save that fails again keeps the window and the edits.
    dialogs.queue(QStringLiteral("Yes"));
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(dialogs.opened.size(), 3);
    EXPECT_EQ(dialogs.opened[1].title, QStringLiteral("Save Changes?"));
    EXPECT_EQ(dialogs.opened[1].text, QStringLiteral("doc.vrx has been modified. Save changes?"));
    EXPECT_EQ(dialogs.opened[2].title, QStringLiteral("Cannot save file"));
}

TEST_F(DocumentWindow, ATreeWithErrorsIsNotWritten)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    loadAndWait(window, path);
    comment(window, QStringLiteral("/a"));
    const QByteArray onDisk = contentOf(path);
    document(window)->findDataset(QStringLiteral("/g/b"))->name = QStringLiteral("x/y");
    action(window, "actionSave")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Cannot save file"));
    EXPECT_EQ(dialogs.opened[0].text, QStringLiteral("There are errors in the file"));
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(contentOf(path), onDisk);
}

TEST_F(DocumentWindow, SavingANewDocumentAsksForAPathAndWritesMatByItsEnding)
{
    window.show();
    action(window, "actionNewFile")->trigger();
    ASSERT_NE(document(window), nullptr);
    EXPECT_EQ(document(window)->name, QStringLiteral("untitled"));

    action(window, "actionSave")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Save File"));
    EXPECT_TRUE(document(window)->filePath.isEmpty());

    const QString path = folder.filePath(QStringLiteral("new.mat"));
    dialogs.queue(path);
    action(window, "actionSave")->trigger();
    EXPECT_EQ(document(window)->filePath, path);
    EXPECT_EQ(document(window)->name, QStringLiteral("new.mat"));
    EXPECT_EQ(window.windowFilePath(), path);
    EXPECT_TRUE(contentOf(path).startsWith("MATLAB 5.0"));
}

struct FailedSaveAsCase
{
    const char *label;
    // Breaks the shown tree so that its save fails.
    void (*spoil)(File *tree);
    const char *reason;
};

class FailedSaveAs : public DocumentWindow, public testing::WithParamInterface<FailedSaveAsCase>
{
};

TEST_P(FailedSaveAs, KeepsTheWindowsNameAndPath)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    File *edited = showEditedDocument(path);
    GetParam().spoil(edited);
    const QString target = folder.filePath(QStringLiteral("out1.vrx"));

    dialogs.queue(target);
    action(window, "actionSaveAs")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[1].title, QStringLiteral("Cannot save file"));
    EXPECT_TRUE(dialogs.opened[1].text.contains(QString::fromLatin1(GetParam().reason)))
        << dialogs.opened[1].text.toStdString();
    EXPECT_EQ(window.windowFilePath(), path);
    EXPECT_EQ(document(window)->filePath, path);
    EXPECT_EQ(document(window)->name, QStringLiteral("doc.vrx"));
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_FALSE(QFileInfo::exists(target));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSaveAs,
    testing::Values(FailedSaveAsCase{"RefusedByTheValidator",
                                     [](File *tree) { tree->findDataset(QStringLiteral("/g/b"))->name = QStringLiteral("x/y"); },
                                     "There are errors in the file"},
                    // Values that do not fill the shape: the writer gives up before it creates the file.
                    FailedSaveAsCase{"RefusedByTheWriter",
                                     [](File *tree) { tree->findDataset(QStringLiteral("/g/b"))->data.chop(1); },
                                     "/g/b"}),
    CaseLabel());

TEST_F(DocumentWindow, AnUntitledDocumentWhoseSaveAsFailsStaysUntitled)
{
    window.show();
    action(window, "actionNewFile")->trigger();
    document(window)->addChild(new Dataset(QStringLiteral("x/y"), Dataset::Float64, {1}));

    dialogs.queue(folder.filePath(QStringLiteral("out1.vrx")));
    action(window, "actionSaveAs")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[1].text, QStringLiteral("There are errors in the file"));
    EXPECT_EQ(window.windowFilePath(), QStringLiteral("untitled"));
    EXPECT_EQ(document(window)->name, QStringLiteral("untitled"));
    EXPECT_TRUE(document(window)->filePath.isEmpty());
}

TEST_F(DocumentWindow, ClosePromptCancelKeepsNoDiscardsYesSaves)
{
    struct Row
    {
        const char *answer;
        bool closes;
        bool saved;
    };
    for (const Row &row : {Row{"Cancel", false, false}, Row{"No", true, false}, Row{"Yes", true, true}}) {
        SCOPED_TRACE(row.answer);
        MainWindow local;
        const QString path = writeDataFile(QStringLiteral("close-%1.vrx").arg(row.answer), sample);
        local.show();
        loadAndWait(local, path);
        comment(local, QStringLiteral("/a"));
        const QString edited = dumpTree(document(local));
        dialogs.queue(QString::fromLatin1(row.answer));
        EXPECT_EQ(local.close(), row.closes);
        EXPECT_EQ(local.isVisible(), !row.closes);
        EXPECT_EQ(dumpOfFile(path) == edited, row.saved);
    }
    EXPECT_EQ(dialogs.unanswered, 0);
}

TEST_F(DocumentWindow, OpenStartsInTheFolderOfTheNewestRecentFileAndLoadsTheChoice)
{
    const QString first = writeDataFile(QStringLiteral("first.vrx"), sample);
    QDir().mkpath(folder.filePath(QStringLiteral("other")));
    const QString second = writeDataFile(QStringLiteral("other/second.vrx"), changedSample);
    window.show();
    loadAndWait(window, second);
    dialogs.queue(first);
    action(window, "actionOpen")->trigger();
    ASSERT_TRUE(waitFor([&] { return window.isEnabled() && document(window)->filePath == first; }));
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Open File"));
    EXPECT_EQ(dialogs.opened[0].text, folder.filePath(QStringLiteral("other")));
    EXPECT_EQ(RecentFiles::paths(), (QStringList{first, second}));
}

TEST_F(DocumentWindow, AModifiedDocumentIsNotReplacedWhenTheSaveTheUserAskedForFails)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    File *edited = showEditedDocument(path);
    edited->findDataset(QStringLiteral("/g/b"))->data.chop(1);
    dialogs.queue(QStringLiteral("Yes"));
    action(window, "actionOpen")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Save changes?"));
    EXPECT_EQ(dialogs.opened[0].text, QStringLiteral("doc.vrx has been modified, save changes?"));
    EXPECT_EQ(dialogs.opened[1].title, QStringLiteral("Cannot save file"));
    EXPECT_EQ(document(window), edited);
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(dumpOfFile(path), dumpOfFile(writeDataFile(QStringLiteral("copy.vrx"), sample)));
}

TEST_F(DocumentWindow, ReloadOfAModifiedDocumentAsksFirst)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    File *edited = showEditedDocument(path);

    dialogs.queue(QStringLiteral("Cancel"));
    action(window, "actionReload")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Reload?"));
    EXPECT_EQ(dialogs.opened[0].text, QStringLiteral("doc.vrx has unsaved changes. Reload anyway?"));
    EXPECT_EQ(document(window), edited);

    dialogs.queue(QStringLiteral("Reload"));
    action(window, "actionReload")->trigger();
    ASSERT_TRUE(waitFor([&] { return window.isEnabled() && document(window) != edited; }));
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(dumpTree(document(window)), dumpOfFile(path));
}

TEST_F(DocumentWindow, LoadsRecordTheRecentFilesAndANewWindowShowsTheNewestFive)
{
    QStringList paths;
    for (int i = 0; i < 7; ++i) {
        paths.prepend(writeDataFile(QStringLiteral("f%1.vrx").arg(i), sample));
        loadAndWait(window, paths.first());
    }
    EXPECT_EQ(RecentFiles::paths(), paths);

    MainWindow fresh;
    auto *group = fresh.findChild<QWidget *>(QStringLiteral("recentFilesGroupBox"));
    QStringList shown;
    for (QLabel *label : group->findChildren<QLabel *>())
        shown << label->toolTip();
    EXPECT_EQ(shown, paths.mid(0, 5));
    EXPECT_FALSE(fresh.findChild<QWidget *>(QStringLiteral("recentFilesWidget"))->isHidden());

    auto *menu = fresh.findChild<QMenu *>(QStringLiteral("recentFilesMenu"));
    emit menu->aboutToShow();
    QStringList entries;
    for (QAction *entry : menu->actions())
        entries << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    EXPECT_EQ(entries, (QStringList{"f6.vrx", "f5.vrx", "f4.vrx", "f3.vrx", "f2.vrx", "f1.vrx", "f0.vrx", "-",
                                    "Clear Menu"}));

    menu->actions()[2]->trigger();
    ASSERT_TRUE(waitFor([&] { return fresh.isEnabled() && document(fresh); }));
    EXPECT_EQ(document(fresh)->filePath, paths[2]);
    EXPECT_EQ(RecentFiles::paths().first(), paths[2]);

    menu->actions().last()->trigger();
    EXPECT_TRUE(RecentFiles::paths().isEmpty());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("recentFiles")));
    EXPECT_TRUE(fresh.findChild<QWidget *>(QStringLiteral("recentFilesWidget"))->isHidden());
}

TEST_F(DocumentWindow, AStartPageWithoutRecentFilesHidesTheirArea)
{
    EXPECT_TRUE(window.findChild<QWidget *>(QStringLiteral("recentFilesWidget"))->isHidden());
    EXPECT_EQ(window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex(), 0);
    EXPECT_FALSE(action(window, "actionSave")->isEnabled());
}

} // namespace
