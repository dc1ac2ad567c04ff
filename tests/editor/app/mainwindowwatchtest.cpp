#include "caselabel.h"
#include "dataset.h"
#include "file.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

// A clean document follows its file while other programs replace it or
// rewrite it in place, loading each new state once and only when it is whole.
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

} // namespace
