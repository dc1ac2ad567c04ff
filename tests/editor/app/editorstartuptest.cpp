#include "dataset.h"
#include "file.h"
#include "vrxfilewriter.h"

#include "filesizelimitedprocess.h"
#include "caselabel.h"
#include "instancetraps.h"
#include "qtprinters.h"
#include "xvfb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// The editor program itself: start-up with file arguments, a second start
// that hands its arguments over, and a save under a limit on the size of
// files. The program shows no output, so the tests watch the recent-files
// setting that every finished load writes, and its windows.
namespace {

// On a loaded machine the sanitized editor can take half a minute to show a window and load.
constexpr int waitMs = 120000;
// A limit on the size of files, as `ulimit -f 2000` sets it, and a dataset whose file is larger.
constexpr qint64 fileSizeLimit = 2000 * 1024;
constexpr int largeCount = 1024 * 1024;

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class EditorStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        ASSERT_TRUE(home.isValid());
        // A program path of this test's own gives the instances a key of their own.
        const QString programFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/editor-startup-") +
                                      QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(QDir().mkpath(programFolder));
        program = programFolder + QStringLiteral("/vrxeditor");
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(QStringLiteral(EDITOR_PATH), program));

        QFile suppressions(home.filePath(QStringLiteral("lsan.supp")));
        ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
        suppressions.write("leak:libqoffscreen.so\n");
        suppressions.close();
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
    }

    void TearDown() override
    {
        if (primary.state() != QProcess::NotRunning) {
            primary.terminate();
            if (!primary.waitForFinished(waitMs))
                primary.kill();
        }
    }

    QString dataFile(const QString &name)
    {
        const QString path = home.filePath(name);
        File root;
        root.addChild(new Dataset(QStringLiteral("a"), Dataset::Float64, {2}));
        VrxFileWriter writer(&root, path);
        EXPECT_TRUE(writer.write()) << writer.errorString.toStdString();
        return path;
    }

    QStringList recentFiles() const
    {
        QSettings settings(home.filePath(QStringLiteral("config/Morvel Labs/VRX Editor.conf")), QSettings::IniFormat);
        return settings.value(QStringLiteral("recentFiles")).toStringList();
    }

    // Polls `done` until it holds, `watched` has ended or the generous wait has passed.
    static bool waitUntil(const std::function<bool()> &done, QProcess &watched)
    {
        const QDeadlineTimer deadline(waitMs);
        while (!done()) {
            if (deadline.hasExpired() || hasEnded(watched))
                return done();
            QThread::msleep(50);
        }
        return true;
    }

    // Without a wait call QProcess neither notices that its program ended nor reads what it wrote.
    static bool hasEnded(QProcess &process)
    {
        return process.state() == QProcess::NotRunning || process.waitForFinished(0);
    }

    bool waitForRecentFiles(const QStringList &paths, QProcess &watched) const
    {
        return waitUntil(
            [&] {
                const QStringList recent = recentFiles();
                return std::all_of(paths.begin(), paths.end(),
                                   [&](const QString &path) { return recent.contains(path); });
            },
            watched);
    }

    // What a program did, for a failure message; `log` gathers its standard error.
    static std::string stateOf(QProcess &process, QByteArray &log)
    {
        hasEnded(process);
        log += process.readAllStandardError();
        const std::string state = process.state() == QProcess::NotRunning
                                      ? "ended with " + std::to_string(process.exitCode())
                                            + (process.exitStatus() == QProcess::CrashExit ? " (crashed)" : "")
                                      : "running";
        return "; it is " + state + "; its log: " + log.toStdString();
    }

    std::string primaryState() { return stateOf(primary, primaryLog); }

    static inline int argc = 1;
    static inline char name[] = "editor_startup_tests";
    static inline char *argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    QTemporaryDir home;
    QString program;
    QProcessEnvironment environment;
    QProcess primary;
    QByteArray primaryLog;
};

TEST_F(EditorStartup, LoadsEveryArgumentAndTakesOverTheArgumentsOfALaterStart)
{
    const QString a = dataFile(QStringLiteral("a.vrx"));
    const QString b = dataFile(QStringLiteral("b.vrx"));
    const QString c = dataFile(QStringLiteral("c.vrx"));
    primary.setProcessEnvironment(environment);
    primary.start(program, {a, b});
    ASSERT_TRUE(primary.waitForStarted(waitMs));
    ASSERT_TRUE(waitForRecentFiles({a, b}, primary)) << recentFiles().join(' ').toStdString() << primaryState();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program, {c});
    ASSERT_TRUE(second.waitForFinished(waitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(waitForRecentFiles({a, b, c}, primary)) << recentFiles().join(' ').toStdString() << primaryState();
    EXPECT_FALSE(hasEnded(primary));
}

// The same program on an X server of its own, whose windows the test can see.
class EditorHandOver : public EditorStartup
{
protected:
    void SetUp() override
    {
        EditorStartup::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.display()));
        dataFolder = home.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
    }

    // The titles of the editor's windows the server shows, sorted.
    QStringList shownWindows() const
    {
        QStringList titles;
        for (const QString &id : xdotool({"search", "--onlyvisible", "--classname", "vrxeditor"}))
            titles << xdotool({"getwindowname", id}).value(0);
        titles.sort();
        return titles;
    }

    bool waitForShownWindows(const QStringList &expected, QProcess &watched) const
    {
        return waitUntil([&] { return shownWindows() == expected; }, watched);
    }

    // The first start, without files, until its window shows.
    void startPrimaryUntilItsWindowShows()
    {
        primary.setProcessEnvironment(environment);
        primary.start(program, QStringList());
        ASSERT_TRUE(primary.waitForStarted(waitMs));
        ASSERT_TRUE(waitForShownWindows({"VRX Editor"}, primary))
            << shownWindows().join(", ").toStdString() << primaryState();
    }

    // A later start in `folder` with one argument; it must end at once.
    void handOver(const QString &folder, const QString &argument)
    {
        QProcess later;
        later.setProcessEnvironment(environment);
        later.setWorkingDirectory(folder);
        later.start(program, {argument});
        ASSERT_TRUE(later.waitForFinished(waitMs));
        EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    }

    bool waitForPrimaryLog(const QByteArray &line)
    {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            const bool ended = hasEnded(primary);
            primaryLog += primary.readAllStandardError();
            if (primaryLog.contains(line))
                return true;
            if (ended || deadline.hasExpired())
                return false;
            primary.waitForReadyRead(100);
        }
    }

    Xvfb x;
    QString dataFolder;

    QStringList xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        QProcessEnvironment display;
        display.insert(QStringLiteral("DISPLAY"), environment.value(QStringLiteral("DISPLAY")));
        tool.setProcessEnvironment(display);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(waitMs);
        return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(EditorHandOver, RelativePathsOpenTheSamePathRaisesItsWindowAndABrokenFileLeavesNoWindow)
{
    QFile table(QDir(dataFolder).filePath(QStringLiteral("table.csv")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("time,x\n1,2\n2,3\n");
    table.close();
    ASSERT_TRUE(QDir(dataFolder).mkdir(QStringLiteral("broken.vrx")));

    primary.setWorkingDirectory(home.path());
    ASSERT_NO_FATAL_FAILURE(startPrimaryUntilItsWindowShows());

    // Named relative to the later start's folder, not to the primary's.
    handOver(dataFolder, QStringLiteral("table.csv"));
    EXPECT_TRUE(waitForShownWindows({"VRX Editor", "table.csv"}, primary))
        << shownWindows().join(", ").toStdString() << primaryState();
    EXPECT_TRUE(waitForRecentFiles({table.fileName()}, primary)) << recentFiles().join(' ').toStdString();

    // The same file by its absolute path: the window that shows it is reloaded, no new one opens.
    handOver(home.path(), table.fileName());
    EXPECT_TRUE(waitForPrimaryLog("reload()")) << primaryLog.toStdString();
    EXPECT_TRUE(waitForShownWindows({"VRX Editor", "table.csv"}, primary))
        << shownWindows().join(", ").toStdString() << primaryState();

    // A file that cannot be loaded: only the box that says so comes up.
    handOver(dataFolder, QStringLiteral("broken.vrx"));
    EXPECT_TRUE(waitForShownWindows({"Cannot load file", "VRX Editor", "table.csv"}, primary))
        << shownWindows().join(", ").toStdString() << primaryState();
    EXPECT_FALSE(hasEnded(primary));
}

// A first start that holds its place but does not answer (stopped, or held
// up past the wait): a later start says so, instead of ending as if its file were open.
TEST_F(EditorHandOver, ALaterStartThatTheFirstDoesNotAnswerEndsWithAMessage)
{
    ASSERT_NO_FATAL_FAILURE(startPrimaryUntilItsWindowShows());
    const pid_t first = pid_t(primary.processId());
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    auto resume = qScopeGuard([first] { ::kill(first, SIGCONT); });

    QProcess later;
    later.setProcessEnvironment(environment);
    later.setWorkingDirectory(dataFolder);
    later.start(program, {QStringLiteral("table.csv")});
    ASSERT_TRUE(later.waitForFinished(waitMs));
    const QByteArray message = later.readAllStandardError();
    EXPECT_NE(later.exitCode(), 0) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir(dataFolder).filePath(QStringLiteral("table.csv")).toUtf8()))
        << message.toStdString();
}

// A long argument list that names a few files again and again, as a shell
// pattern over many result files can.
struct LongListCase
{
    std::string label;
    int arguments;
    // Of each argument: an absolute path of this many characters.
    int pathLength;
};

class EditorHandOverOfALongList : public EditorHandOver, public ::testing::WithParamInterface<LongListCase>
{
};

TEST_P(EditorHandOverOfALongList, OpensEveryFileOrSaysThatItDidNot)
{
    constexpr int distinctFiles = 3;
    QStringList paths;
    QStringList names;
    for (int i = 0; i < distinctFiles; ++i) {
        const QString tail = QStringLiteral("-%1.csv").arg(i);
        const int padding = GetParam().pathLength - int(dataFolder.size() + 1 + tail.size());
        ASSERT_GT(padding, 0);
        names << QString(padding, QLatin1Char('r')) + tail;
        paths << QDir(dataFolder).filePath(names.last());
        QFile table(paths.last());
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("time,x\n1,2\n");
    }
    QStringList arguments;
    for (int i = 0; i < GetParam().arguments; ++i)
        arguments << paths.at(i % distinctFiles);

    ASSERT_NO_FATAL_FAILURE(startPrimaryUntilItsWindowShows());

    QProcess later;
    later.setProcessEnvironment(environment);
    later.start(program, arguments);
    ASSERT_TRUE(later.waitForFinished(waitMs));
    const QByteArray message = later.readAllStandardError();
    if (later.exitCode() != 0) {
        EXPECT_TRUE(message.contains("nothing was opened")) << message.toStdString();
        return;
    }
    QStringList expected = names;
    expected << QStringLiteral("VRX Editor");
    expected.sort();
    EXPECT_TRUE(waitForShownWindows(expected, primary)) << shownWindows().join(", ").toStdString() << primaryState();
}

const LongListCase longListCases[] = {
    {"FourHundredOf95Characters", 400, 95},
    {"TwoThousandOf200Characters", 2000, 200},
};

INSTANTIATE_TEST_SUITE_P(Lists, EditorHandOverOfALongList, ::testing::ValuesIn(longListCases), CaseLabel());

// Whether the file has a second name, which makes the save write it in place.
struct LinkCase
{
    std::string label;
    bool hardLinked;
};

class EditorSavePastTheLimit : public EditorHandOver, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(EditorSavePastTheLimit, FailsWithAMessageAndKeepsTheOldFile)
{
    // Larger than the limit already: any save of it grows past the limit.
    const QString path = QDir(dataFolder).filePath(QStringLiteral("large.vrx"));
    {
        File root;
        root.addChild(new Dataset(QStringLiteral("a"), Dataset::Float64, {largeCount}));
        VrxFileWriter writer(&root, path);
        ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    }
    QStringList names = {QStringLiteral("large.vrx")};
    if (GetParam().hardLinked) {
        ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                         QFile::encodeName(QDir(dataFolder).filePath(QStringLiteral("link"))).constData()),
                  0);
        names << QStringLiteral("link");
    }
    const QByteArray before = contents(path);

    FileSizeLimitedProcess editor(fileSizeLimit);
    editor.setProcessEnvironment(environment);
    editor.setWorkingDirectory(home.path());
    editor.start(program, {path});
    ASSERT_TRUE(editor.waitForStarted(waitMs));
    QByteArray editorLog;
    ASSERT_TRUE(waitForShownWindows({"large.vrx"}, editor))
        << shownWindows().join(", ").toStdString() << stateOf(editor, editorLog);
    const QString window = xdotool({"search", "--onlyvisible", "--classname", "vrxeditor"}).value(0);
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+s"});

    const QString errorBox = QStringLiteral("Cannot save file");
    EXPECT_TRUE(waitUntil([&] { return shownWindows().contains(errorBox); }, editor));
    EXPECT_FALSE(hasEnded(editor)) << stateOf(editor, editorLog);
    EXPECT_TRUE(shownWindows().contains(errorBox)) << shownWindows().join(", ").toStdString();
    EXPECT_TRUE(contents(path) == before) << "the old file changed";
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), names);
    QDirIterator copies(home.filePath(QStringLiteral("state")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(copies.hasNext()) << "a copy stays behind: " << copies.next().toStdString();
}

const LinkCase linkCases[] = {
    {"OneName", false},
    {"HardLinked", true},
};

INSTANTIATE_TEST_SUITE_P(Names, EditorSavePastTheLimit, ::testing::ValuesIn(linkCases), CaseLabel());

// No XDG_RUNTIME_DIR, and a temporary folder that every local user shares.
class EditorInSharedTemp : public EditorHandOver
{
protected:
    void SetUp() override
    {
        EditorHandOver::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sharedTemp.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(sharedTemp.path()).constData(), 01777), 0);
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("TMPDIR"), sharedTemp.path());
        QFile table(QDir(dataFolder).filePath(QStringLiteral("table.csv")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("time,x\n1,2\n2,3\n");
    }

    QString serverName() const
    {
        return singleInstanceKey(QStringLiteral("VRX Editor"), QStringLiteral("1.2.0"),
                                 QFileInfo(program).canonicalFilePath());
    }

    QTemporaryDir sharedTemp;
};

class EditorWithNameTakenFirst : public EditorInSharedTemp, public ::testing::WithParamInterface<TakenName>
{
};

TEST_P(EditorWithNameTakenFirst, OpensItsWindowAndTakesTheFileOfALaterStart)
{
    const NameTaker taker(GetParam(), serverName(), sharedTemp.path(), waitMs);
    ASSERT_TRUE(taker.done);

    ASSERT_NO_FATAL_FAILURE(startPrimaryUntilItsWindowShows());
    handOver(dataFolder, QStringLiteral("table.csv"));
    EXPECT_TRUE(waitForShownWindows({"VRX Editor", "table.csv"}, primary))
        << shownWindows().join(", ").toStdString() << primaryState();
}

INSTANTIATE_TEST_SUITE_P(Names, EditorWithNameTakenFirst, ::testing::ValuesIn(takenNames), CaseLabel());

// A first start that took its place and went before it took the file of a
// later start: the later one opens the file itself.
TEST_F(EditorInSharedTemp, ALaterStartOpensItsFileItselfWhenTheFirstGoesBeforeTakingIt)
{
    const QString folder = sharedTemp.filePath(QStringLiteral("vrxeditor-%1").arg(::geteuid()));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    HeldInstanceLock first(QDir(folder).filePath(serverName() + QStringLiteral(".lock")),
                           HeldInstanceLock::Range::primary);
    ASSERT_TRUE(first.held());

    primary.setProcessEnvironment(environment);
    primary.setWorkingDirectory(dataFolder);
    primary.start(program, {QStringLiteral("table.csv")});
    ASSERT_TRUE(primary.waitForStarted(waitMs));
    // Once it has counted itself as a later start, it is handing over.
    ASSERT_TRUE(waitUntil([&first] { return first.count() > 0; }, primary)) << primaryState();
    first.release();
    EXPECT_TRUE(waitForShownWindows({"table.csv"}, primary)) << shownWindows().join(", ").toStdString()
                                                             << primaryState();
}

// A first start held up past a later start's wait, as by a long save: a
// later start that said nothing was opened never gets its file opened, and
// one that ended with 0 does.
TEST_F(EditorInSharedTemp, ALaterStartsAnswerHoldsWhenTheFirstWasBusy)
{
    const QStringList files = {QStringLiteral("gave-up.csv"), QStringLiteral("waiting.csv"), QStringLiteral("after.csv")};
    for (const QString &name : files) {
        QFile table(QDir(dataFolder).filePath(name));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("time,x\n1,2\n");
    }
    ASSERT_NO_FATAL_FAILURE(startPrimaryUntilItsWindowShows());
    const pid_t first = pid_t(primary.processId());
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    auto resume = qScopeGuard([first] { ::kill(first, SIGCONT); });

    QProcess gaveUp;
    gaveUp.setProcessEnvironment(environment);
    gaveUp.setWorkingDirectory(dataFolder);
    gaveUp.start(program, {files[0]});
    // It gives up on its own: its wait is shorter than ours.
    ASSERT_TRUE(gaveUp.waitForFinished(waitMs));

    QFile lock(sharedTemp.filePath(QStringLiteral("vrxeditor-%1/%2.lock").arg(::geteuid()).arg(serverName())));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly)) << lock.fileName().toStdString();
    const auto secondariesCounted = [&lock] {
        quint32 count = 0;
        return lock.seek(4) && lock.read(reinterpret_cast<char *>(&count), sizeof count) == sizeof count ? count : 0u;
    };
    QProcess waiting;
    waiting.setProcessEnvironment(environment);
    waiting.setWorkingDirectory(dataFolder);
    waiting.start(program, {files[1]});
    // Once it has counted itself as a later start, it is handing over.
    ASSERT_TRUE(waitUntil([&] { return secondariesCounted() >= 2; }, waiting));
    resume.dismiss();
    ::kill(first, SIGCONT);
    ASSERT_TRUE(waiting.waitForFinished(waitMs));

    QProcess after;
    after.setProcessEnvironment(environment);
    after.setWorkingDirectory(dataFolder);
    after.start(program, {files[2]});
    ASSERT_TRUE(after.waitForFinished(waitMs));
    EXPECT_EQ(after.exitCode(), 0) << after.readAllStandardError().toStdString();

    QStringList expected = {QStringLiteral("VRX Editor")};
    QProcess *starts[] = {&gaveUp, &waiting, &after};
    for (int i = 0; i < 3; ++i) {
        const QByteArray message = starts[i]->readAllStandardError();
        if (starts[i]->exitCode() == 0)
            expected << files[i];
        else
            EXPECT_TRUE(message.contains("nothing was opened")) << files[i].toStdString() << ": " << message.toStdString();
    }
    expected.sort();
    EXPECT_TRUE(waitForShownWindows(expected, primary)) << shownWindows().join(", ").toStdString() << primaryState();
    EXPECT_NE(gaveUp.exitCode(), 0) << "the first start did not wait for its answer";
}

TEST_F(EditorInSharedTemp, WithoutAPrivateFolderEachStartOpensItsOwnWindowAndSaysWhy)
{
    environment.insert(QStringLiteral("TMPDIR"), sharedTemp.filePath(QStringLiteral("missing")));
    ASSERT_NO_FATAL_FAILURE(startPrimaryUntilItsWindowShows());
    EXPECT_TRUE(waitForPrimaryLog("runs on its own")) << primaryLog.toStdString();

    QProcess later;
    auto endLater = qScopeGuard([&later] {
        later.terminate();
        if (!later.waitForFinished(waitMs))
            later.kill();
    });
    later.setProcessEnvironment(environment);
    later.setWorkingDirectory(dataFolder);
    later.start(program, {QStringLiteral("table.csv")});
    ASSERT_TRUE(later.waitForStarted(waitMs));
    QByteArray laterLog;
    EXPECT_TRUE(waitForShownWindows({"VRX Editor", "table.csv"}, later))
        << shownWindows().join(", ").toStdString() << stateOf(later, laterLog);
    EXPECT_FALSE(hasEnded(later));
}

} // namespace
