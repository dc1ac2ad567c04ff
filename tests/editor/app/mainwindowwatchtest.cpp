#include "caselabel.h"
#include "dataset.h"
#include "file.h"
#include "treedump.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

// A clean document follows its file while other programs replace it or
// rewrite it in place, loading each new state once and only when it is whole.
// A document with unsaved edits asks before it follows, and only about
// changes of other programs.
namespace {

// Enough values that a slow writer leaves the file half written for a while.
constexpr int bigValues = 200000;

// Revision n of the document: /rev holds n.
QStringList revision(int n)
{
    return {QStringLiteral("D /rev dims=1 data=%1").arg(n), QStringLiteral("D /big dims=%1").arg(bigValues)};
}

// Counts the loads a window starts: each one disables it until it has finished.
class LoadCounter : public QObject
{
public:
    int loads = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && !static_cast<QWidget *>(watched)->isEnabled())
            ++loads;
        return false;
    }
};

class FollowingTheFile : public WindowFixture
{
protected:
    void SetUp() override
    {
        path = writeDataFile(QStringLiteral("doc.vrx"), revision(0));
        window.show();
        loadAndWait(window, path);
        window.installEventFilter(&counter);
    }

    // The revision the window shows, -1 when it shows none.
    int shownRevision() const
    {
        const File *shown = document(window);
        const auto *rev = shown ? qobject_cast<const Dataset *>(shown->findObject(QStringLiteral("/rev"))) : nullptr;
        return rev ? static_cast<int>(rev->value(0)) : -1;
    }

    bool waitUntilShown(int n)
    {
        return waitFor([&] { return shownRevision() == n && window.isEnabled(); });
    }

    QString path;
    MainWindow window;
    LoadCounter counter;
};

struct ReplaceCase
{
    std::string label;
    // Another program keeps the first file open, so the platform still
    // sees it after it has left the folder.
    bool firstFileHeldOpen;
};

class ReplacedByRename : public FollowingTheFile, public testing::WithParamInterface<ReplaceCase>
{
protected:
    void TearDown() override
    {
        holder.kill();
        holder.waitForFinished();
    }

    QProcess holder;
};

TEST_P(ReplacedByRename, EveryReplaceFromAnotherProgramIsShown)
{
    if (GetParam().firstFileHeldOpen) {
        holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo open; exec sleep 600"),
                                            QStringLiteral("sh"), path});
        ASSERT_TRUE(holder.waitForReadyRead(120000));
    }
    for (int n = 1; n <= 3; ++n) {
        const QString next = writeDataFile(QStringLiteral("next.vrx"), revision(n));
        ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), {next, path}), 0);
        ASSERT_TRUE(waitUntilShown(n)) << "replace " << n << " shows " << shownRevision();
    }
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedByRename,
                         testing::Values(ReplaceCase{"OldFileGone", false}, ReplaceCase{"OldFileHeldOpen", true}),
                         CaseLabel());

TEST_F(FollowingTheFile, ASlowRewriteInPlaceIsLoadedOnceWhenWholeAndSaysNothing)
{
    constexpr int rewrites = 3;
    for (int n = 1; n <= rewrites; ++n) {
        const QString source = writeDataFile(QStringLiteral("source.vrx"), revision(n));
        ASSERT_TRUE(rewriteSlowly(source, path));
        ASSERT_TRUE(waitUntilShown(n)) << "rewrite " << n << " shows " << shownRevision();
    }
    // Notifications that come late find the file as it was loaded.
    QTest::qWait(2000);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(counter.loads, rewrites);
    EXPECT_EQ(shownRevision(), rewrites);
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

// The window's own load takes its time: a file that replaced the loaded one
// meanwhile is loaded after it, although it was written earlier.
TEST_F(FollowingTheFile, AnOlderFileThatReplacesItDuringALoadIsShownAfterIt)
{
    const QString older = writeDataFile(QStringLiteral("older.vrx"), revision(1));
    QFile olderFile(older);
    ASSERT_TRUE(olderFile.open(QIODevice::Append));
    ASSERT_TRUE(olderFile.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    olderFile.close();
    window.load(path);
    ASSERT_FALSE(window.isEnabled());
    ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), {older, path}), 0);
    ASSERT_TRUE(waitUntilShown(1)) << "shows " << shownRevision();
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

struct RewriteCase
{
    std::string label;
    int pieces;
    int pauseMs;
    // The rewrite leaves bytes that no reader makes sense of.
    bool endsUnreadable;
};

class RewrittenInPlace : public FollowingTheFile, public testing::WithParamInterface<RewriteCase>
{
protected:
    QString noiseFile()
    {
        const QString noise = folder.filePath(QStringLiteral("noise.bin"));
        QRandomGenerator bytes(7);
        QByteArray content(4096, '\0');
        for (char &byte : content)
            byte = static_cast<char>(bytes.bounded(256));
        QFile file(noise);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return noise;
    }
};

// A writer that stops for longer than the window waits for quiet makes it
// read a half-written file; that failure is retried quietly once the writer
// goes on. Only a file that stays unreadable is reported, once.
TEST_P(RewrittenInPlace, SaysOnceThatTheFileIsUnreadableOnlyWhenItStaysSo)
{
    const RewriteCase &c = GetParam();
    const QString source = c.endsUnreadable ? noiseFile() : writeDataFile(QStringLiteral("source.vrx"), revision(1));
    dialogs.queue(QStringLiteral("OK"));
    ASSERT_TRUE(rewriteSlowly(source, path, c.pieces, c.pauseMs));
    if (c.endsUnreadable) {
        ASSERT_TRUE(waitFor([this] { return !dialogs.opened.isEmpty(); }));
        EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Cannot load file"));
        EXPECT_TRUE(dialogs.opened[0].text.startsWith(QDir::toNativeSeparators(path))) << dialogs.opened[0].text.toStdString();
    } else {
        ASSERT_TRUE(waitUntilShown(1));
    }
    // Time for any further box to come.
    QTest::qWait(3000);
    EXPECT_EQ(dialogs.opened.size(), c.endsUnreadable ? 1 : 0);
    EXPECT_EQ(shownRevision(), c.endsUnreadable ? 0 : 1);
    EXPECT_TRUE(window.isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, RewrittenInPlace,
                         testing::Values(RewriteCase{"WriterPausesThenEndsWhole", 2, 1000, false},
                                         RewriteCase{"EndsUnreadableAtOnce", 1, 0, true},
                                         RewriteCase{"EndsUnreadableSlowly", 4, 300, true}),
                         CaseLabel());

struct ComebackCase
{
    std::string label;
    // What another program leaves at the path for a while instead of the file.
    bool folderInBetween;
};

class FileComesBack : public FollowingTheFile, public testing::WithParamInterface<ComebackCase>
{
};

// The path holds no file long enough for the window to settle on that; the
// file that then comes back is loaded like any other change.
TEST_P(FileComesBack, IsLoadedWithoutAWordAboutTheGap)
{
    ASSERT_TRUE(QFile::remove(path));
    if (GetParam().folderInBetween) {
        ASSERT_TRUE(QDir().mkdir(path));
    }
    // Time for the window to see the gap and for any box about it to come.
    QTest::qWait(3000);
    if (GetParam().folderInBetween) {
        ASSERT_TRUE(QDir().rmdir(path));
    }
    const QString next = writeDataFile(QStringLiteral("next.vrx"), revision(1));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {next, path}), 0);
    ASSERT_TRUE(waitUntilShown(1)) << "shows " << shownRevision();
    EXPECT_TRUE(dialogs.opened.isEmpty()) << dialogs.opened.value(0).text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, FileComesBack,
                         testing::Values(ComebackCase{"deleted", false}, ComebackCase{"folder_in_between", true}),
                         CaseLabel());

// Lets no file of this process grow past a size while it lives: a write past
// it fails with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {rlim_t(bytes), previous.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous = {};
    void (*previousHandler)(int) = SIG_DFL;
};

class EditedDocument : public FollowingTheFile
{
protected:
    void deleteObject(const QString &objectPath)
    {
        select(window, objectPath);
        action(window, "actionDelete")->trigger();
        ASSERT_EQ(document(window)->findObject(objectPath), nullptr) << objectPath.toStdString();
    }

    void save() { action(window, "actionSave")->trigger(); }

    QByteArray contentOf(const QString &file) const
    {
        QFile opened(file);
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
    }
};

enum class Happening { OwnSaveThenAnotherEdit, FailedSavePutBack, PermissionsTakenAndGivenBack };

struct NoChangeCase
{
    std::string label;
    Happening happening;
};

class NoChangeOnDisk : public EditedDocument, public testing::WithParamInterface<NoChangeCase>
{
protected:
    // Makes the row's happening; returns how many message boxes come with it.
    // The document is modified afterwards.
    int happen()
    {
        switch (GetParam().happening) {
        case Happening::OwnSaveThenAnotherEdit:
            deleteObject(QStringLiteral("/rev"));
            save();
            EXPECT_FALSE(window.isWindowModified());
            deleteObject(QStringLiteral("/big"));
            return 0;
        case Happening::FailedSavePutBack:
            return saveThatPutsTheOldContentsBack();
        case Happening::PermissionsTakenAndGivenBack:
            deleteObject(QStringLiteral("/rev"));
            EXPECT_TRUE(QFile::setPermissions(path, {}));
            QTest::qWait(1000);
            EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
            return 0;
        }
        return 0;
    }

    // The file has a second name, so the save writes it in place; the file
    // size limit cuts the save short, and the old contents are put back.
    int saveThatPutsTheOldContentsBack()
    {
        EXPECT_EQ(::link(QFile::encodeName(path).constData(),
                         QFile::encodeName(folder.filePath(QStringLiteral("second-name.vrx"))).constData()),
                  0);
        const QByteArray stored = contentOf(path);
        // Too long to fit under the limit.
        comment(window, QStringLiteral("/rev"), QString(30000, QLatin1Char('x')));
        dialogs.queue(QStringLiteral("OK"));
        {
            const FileSizeLimit limit(stored.size() + 4096);
            save();
        }
        EXPECT_EQ(dialogs.opened.value(0).title, QStringLiteral("Cannot save file"));
        EXPECT_TRUE(dialogs.opened.value(0).text.contains(QStringLiteral("too large"))) << dialogs.opened.value(0).text.toStdString();
        EXPECT_EQ(contentOf(path), stored);
        return 1;
    }
};

// What the window wrote itself, and a file whose contents stayed as they
// were, are no change: nothing asks to reload, and no edit is lost. A real
// change afterwards still asks.
TEST_P(NoChangeOnDisk, AsksNothingAndKeepsTheEdits)
{
    const int boxes = happen();
    const QString shown = dumpTree(document(window));
    ASSERT_TRUE(window.isWindowModified());
    // Time for a question about what happened to come.
    QTest::qWait(3000);
    ASSERT_EQ(dialogs.opened.size(), boxes) << dialogs.opened.last().text.toStdString();
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(dumpTree(document(window)), shown);

    dialogs.queue(QStringLiteral("Cancel"));
    const QString source = writeDataFile(QStringLiteral("source.vrx"), revision(1));
    ASSERT_TRUE(rewriteSlowly(source, path));
    ASSERT_TRUE(waitFor([&] { return dialogs.opened.size() > boxes; }));
    EXPECT_EQ(dialogs.opened.last().title, QStringLiteral("Reload?"));
    EXPECT_EQ(dumpTree(document(window)), shown);
    EXPECT_EQ(dialogs.unanswered, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoChangeOnDisk,
                         testing::Values(NoChangeCase{"own_save_then_another_edit", Happening::OwnSaveThenAnotherEdit},
                                         NoChangeCase{"failed_save_put_back", Happening::FailedSavePutBack},
                                         NoChangeCase{"permissions_taken_and_given_back",
                                                      Happening::PermissionsTakenAndGivenBack}),
                         CaseLabel());

struct KeyCase
{
    std::string label;
    // The file changes on disk, else the user chooses Reload.
    bool changedOnDisk;
    int key;
};

class ReloadQuestion : public EditedDocument, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(ReloadQuestion, EnterAndEscapeKeepTheEdits)
{
    const KeyCase &c = GetParam();
    deleteObject(QStringLiteral("/rev"));
    const QString shown = dumpTree(document(window));
    dialogs.queueKey(c.key);
    if (c.changedOnDisk) {
        const QString source = writeDataFile(QStringLiteral("source.vrx"), revision(1));
        ASSERT_TRUE(rewriteSlowly(source, path));
    } else {
        action(window, "actionReload")->trigger();
    }
    ASSERT_TRUE(waitFor([&] { return !dialogs.opened.isEmpty() && !QApplication::activeModalWidget() && window.isEnabled(); }));
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Reload?"));
    EXPECT_EQ(dialogs.unanswered, 0) << "the key did not close the box";
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(dumpTree(document(window)), shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReloadQuestion,
                         testing::Values(KeyCase{"changed_on_disk_enter", true, Qt::Key_Return},
                                         KeyCase{"changed_on_disk_escape", true, Qt::Key_Escape},
                                         KeyCase{"reload_action_enter", false, Qt::Key_Return}),
                         CaseLabel());

enum class OtherChange { RewriteInPlace, ReplaceByRename };

struct KeptEditsCase
{
    std::string label;
    OtherChange change;
    // How the user keeps the edits when asked to reload: a key, or a click on Cancel.
    int key;
    // The window saved the document itself before the other program's change.
    bool savedBefore;
};

class KeptEdits : public EditedDocument, public testing::WithParamInterface<KeptEditsCase>
{
protected:
    void changeElsewhere()
    {
        const QString source = writeDataFile(QStringLiteral("source.vrx"), revision(1));
        if (GetParam().change == OtherChange::RewriteInPlace)
            ASSERT_TRUE(rewriteSlowly(source, path));
        else
            ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), {source, path}), 0);
    }

    void pressSave()
    {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    }
};

// Keeping the edits when the file changes on disk keeps them in the window,
// not over the other program's file: a save asks before it drops that file,
// and after a No both the file and the edits are as they were.
TEST_P(KeptEdits, ASaveAsksBeforeItReplacesTheOtherProgramsFile)
{
    const KeptEditsCase &c = GetParam();
    if (c.savedBefore) {
        comment(window, QStringLiteral("/rev"), QStringLiteral("saved"));
        save();
        ASSERT_FALSE(window.isWindowModified());
    }
    deleteObject(QStringLiteral("/big"));
    const QString shown = dumpTree(document(window));
    if (c.key)
        dialogs.queueKey(c.key);
    else
        dialogs.queue(QStringLiteral("Cancel"));
    changeElsewhere();
    ASSERT_TRUE(waitFor([&] { return !dialogs.opened.isEmpty() && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(dialogs.opened[0].title, QStringLiteral("Reload?"));
    ASSERT_EQ(dumpTree(document(window)), shown);
    const QByteArray theirs = contentOf(path);

    dialogs.queue(QStringLiteral("No"));
    pressSave();
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[1].title, QStringLiteral("Replace file?"));
    EXPECT_TRUE(dialogs.opened[1].text.contains(path)) << dialogs.opened[1].text.toStdString();
    EXPECT_TRUE(dialogs.opened[1].text.contains(QStringLiteral("changed on disk"))) << dialogs.opened[1].text.toStdString();
    EXPECT_EQ(contentOf(path), theirs);
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(dumpTree(document(window)), shown);

    dialogs.queue(QStringLiteral("Yes"));
    pressSave();
    ASSERT_EQ(dialogs.opened.size(), 3);
    EXPECT_EQ(dialogs.opened[2].title, QStringLiteral("Replace file?"));
    EXPECT_NE(contentOf(path), theirs);
    EXPECT_FALSE(window.isWindowModified());

    // The file holds the document now: the next save asks nothing.
    comment(window, QStringLiteral("/rev"));
    pressSave();
    EXPECT_EQ(dialogs.opened.size(), 3) << dialogs.opened.last().text.toStdString();
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(dialogs.unanswered, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptEdits,
    testing::Values(KeptEditsCase{"rewritten_cancel_clicked", OtherChange::RewriteInPlace, 0, false},
                    KeptEditsCase{"replaced_escape_pressed", OtherChange::ReplaceByRename, Qt::Key_Escape, false},
                    KeptEditsCase{"rewritten_after_own_save_enter_pressed", OtherChange::RewriteInPlace,
                                  Qt::Key_Return, true}),
    CaseLabel());

struct SavedAsCase
{
    std::string label;
    // The document has unsaved edits when the new file changes.
    bool editedAfterSave;
};

class SavedAs : public EditedDocument, public testing::WithParamInterface<SavedAsCase>
{
};

// After Save As the window follows the file it saved to as it follows a file
// it read: a clean document shows another program's change, one with unsaved
// edits asks first. The file it left is no longer its own.
TEST_P(SavedAs, FollowsTheNewFileAndNoLongerTheOldOne)
{
    const QString saved = folder.filePath(QStringLiteral("saved.vrx"));
    dialogs.queue(saved);
    action(window, "actionSaveAs")->trigger();
    ASSERT_EQ(document(window)->filePath, saved);
    ASSERT_FALSE(window.isWindowModified());
    ASSERT_EQ(dialogs.opened.size(), 1);
    if (GetParam().editedAfterSave)
        deleteObject(QStringLiteral("/big"));
    const QString shown = dumpTree(document(window));

    ASSERT_TRUE(rewriteSlowly(writeDataFile(QStringLiteral("source1.vrx"), revision(1)), path));
    // Time for a load or a question to come.
    QTest::qWait(3000);
    EXPECT_EQ(dialogs.opened.size(), 1) << dialogs.opened.last().title.toStdString();
    EXPECT_EQ(dumpTree(document(window)), shown);

    if (GetParam().editedAfterSave)
        dialogs.queue(QStringLiteral("Cancel"));
    ASSERT_TRUE(rewriteSlowly(writeDataFile(QStringLiteral("source2.vrx"), revision(2)), saved));
    if (GetParam().editedAfterSave) {
        ASSERT_TRUE(waitFor([&] { return dialogs.opened.size() > 1; }));
        EXPECT_EQ(dialogs.opened.last().title, QStringLiteral("Reload?"));
        EXPECT_EQ(dumpTree(document(window)), shown);
        EXPECT_TRUE(window.isWindowModified());
    } else {
        ASSERT_TRUE(waitUntilShown(2)) << "shows " << shownRevision();
        EXPECT_EQ(dialogs.opened.size(), 1);
    }
    EXPECT_EQ(dialogs.unanswered, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SavedAs,
                         testing::Values(SavedAsCase{"clean", false}, SavedAsCase{"edited_after_save", true}),
                         CaseLabel());

} // namespace
