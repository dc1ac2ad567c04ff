/*
 * Runs the probe program as real child processes and checks, from the lines they print, which
 * start becomes primary and which hand their arguments over. Probe wraps one QProcess: it starts
 * the program on construction, reads one trimmed line at a time, and on finish closes standard
 * input, which ends a primary, then reports the exit code. The SingleInstanceProcesses fixture
 * gives each test a fresh application name and its own runtime and shared temporary folders
 * through XDG_RUNTIME_DIR and TMPDIR, and start puts that name before every probe's arguments.
 * Some tests take a peer's part themselves, by holding a lock, taking a name first or relaying a
 * socket between a start and the primary.
 */
#include "instancetraps.h"

#include "caselabel.h"
#include "qtprinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Starts of one program meeting in separate processes, as the editor's starts do.
namespace {

// A sanitized Qt process needs several seconds to start or end on a loaded machine.
constexpr int lineWaitMs = 120000;

// Owns one probe process; every wait is bounded by lineWaitMs, so a hung probe fails a check
// instead of stalling the whole run.
class Probe
{
public:
    Probe(const QString &program, const QStringList &arguments)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        // Starting is asynchronous; a program that fails to start shows up later as a "<no line:
        // ...>" text from nextLine.
        process.start();
    }

    ~Probe()
    {
        // Standard input is closed first so a primary can end normally; it is killed only if it
        // has not ended within lineWaitMs.
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(lineWaitMs))
                process.kill();
            // Reaps the killed process so it does not outlive the test.
            process.waitForFinished(lineWaitMs);
        }
    }

    QString nextLine()
    {
        // Loops because data can arrive in pieces with no newline yet; on a timeout, or once the
        // output has ended, it returns a text carrying the probe's standard error, so the failing
        // EXPECT_EQ shows the probe's own messages.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(lineWaitMs))
                return QStringLiteral("<no line: %1>").arg(QString::fromLocal8Bit(process.readAllStandardError()));
        }
        // trimmed drops the newline, and also a trailing space: "message 2 " with no files comes
        // back as "message 2".
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    // Closing the input ends a primary; the exit code, or -1 when it crashed or hung.
    int finish()
    {
        process.closeWriteChannel();
        // A probe that has already exited, as a secondary usually has, skips the wait and goes
        // straight to its status.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(lineWaitMs))
            return -1;
        // A kill, including the probe's own SIGKILL in "crash" mode, gives CrashExit and so counts
        // as -1, the same as a hang.
        if (process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    // Public so tests can close its input, kill it or read its standard error directly.
    QProcess process;
};

class SingleInstanceProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt allows one QCoreApplication per process; one is made only when none exists, and the
        // member destroys it with the fixture.
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        // A new UUID per test keeps every test's key, socket and lock apart from those of other
        // tests and runs.
        appName = QStringLiteral("probe-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        ASSERT_TRUE(runtimeFolder.isValid());
        // Children inherit the environment when they start, so each probe sees this test's private
        // runtime folder.
        qputenv("XDG_RUNTIME_DIR", runtimeFolder.path().toLocal8Bit());
        // A shared temporary folder like /tmp, where any user may make names.
        ASSERT_TRUE(sharedTemp.isValid());
        // Mode 01777 is world-writable with the sticky bit, as /tmp has.
        ASSERT_EQ(chmod(QFile::encodeName(sharedTemp.path()).constData(), 01777), 0);
        qputenv("TMPDIR", sharedTemp.path().toLocal8Bit());
    }

    void TearDown() override
    {
        // Unset before the temporary folders are deleted, so nothing later points into folders
        // that are gone.
        qunsetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The key the probe computes for version 1.0 of this test's program name.
    QString serverName() const
    {
        return singleInstanceKey(appName, QStringLiteral("1.0"), QFileInfo(QStringLiteral(PROBE_PATH)).canonicalFilePath());
    }

    std::unique_ptr<Probe> start(const QStringList &arguments, const QString &program = QStringLiteral(PROBE_PATH))
    {
        // The probe reads argv[1] as the name, argv[2] as the version and argv[3] as the mode, and
        // its message lines print only the arguments from argv[4] on.
        return std::make_unique<Probe>(program, QStringList{appName} + arguments);
    }

    // Static because QCoreApplication keeps references to argc and argv, so they must outlive it.
    static inline int argc = 1;
    static inline char name[] = "singleinstance_process_tests";
    static inline char *argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    QString appName;
    QTemporaryDir runtimeFolder;
    QTemporaryDir sharedTemp;
};

// Every start gets its window: with no hand-over to be had, each runs on its own.
TEST_F(SingleInstanceProcesses, WithoutAPrivateFolderEveryStartRunsOnItsOwn)
{
    // With no runtime folder and a TMPDIR that does not exist, the probes have no folder for a
    // socket or lock, so both must report primary and end with 0.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", sharedTemp.filePath(QStringLiteral("missing")).toLocal8Bit());
    auto first = start({"1.0", "run"});
    EXPECT_EQ(first->nextLine(), "primary");
    auto second = start({"1.0", "run", "x"});
    EXPECT_EQ(second->nextLine(), "primary");
    EXPECT_EQ(second->finish(), 0);
    EXPECT_EQ(first->finish(), 0);
}

// A socket path longer than a socket address can hold.
TEST_F(SingleInstanceProcesses, AFolderTooDeepForTheSocketStillLetsStartsHandOver)
{
    // A 100-letter folder name on top of the temporary path already goes past the room a local
    // socket address has for its path.
    const QString deep = runtimeFolder.filePath(QString(100, QLatin1Char('d')));
    ASSERT_TRUE(QDir().mkpath(deep));
    // Owner-only access, as a private runtime folder has.
    ASSERT_TRUE(QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const std::pair<const char *, std::function<void()>> settings[] = {
        {"runtime folder", [&deep] { qputenv("XDG_RUNTIME_DIR", deep.toLocal8Bit()); }},
        {"temporary folder",
         [&deep] {
             qunsetenv("XDG_RUNTIME_DIR");
             qputenv("TMPDIR", deep.toLocal8Bit());
         }},
    };
    // The second setting unsets XDG_RUNTIME_DIR, so the deep TMPDIR is the only folder the probes
    // have; SCOPED_TRACE names the setting in any failure.
    for (const auto &[label, apply] : settings) {
        SCOPED_TRACE(label);
        apply();
        auto first = start({"1.0", "run"});
        ASSERT_EQ(first->nextLine(), "primary");
        auto second = start({"1.0", "run", "/data/x.vrx"});
        EXPECT_EQ(second->nextLine(), "secondary");
        EXPECT_EQ(second->finish(), 0);
        // The first secondary a primary hears from is numbered 1.
        EXPECT_EQ(first->nextLine(), "message 1 /data/x.vrx");
        EXPECT_EQ(first->finish(), 0);
    }
}

class NameTakenFirst : public SingleInstanceProcesses, public ::testing::WithParamInterface<TakenName>
{
protected:
    void SetUp() override
    {
        SingleInstanceProcesses::SetUp();
        // Without a runtime folder the probes must use the shared temporary folder, where another
        // user may already have made names.
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

TEST_P(NameTakenFirst, StopsNoStartNorTheHandOver)
{
    // The name is taken in the shared folder before any probe starts; done tells whether that
    // succeeded.
    const NameTaker taker(GetParam(), serverName(), sharedTemp.path(), lineWaitMs);
    ASSERT_TRUE(taker.done);

    auto primary = start({"1.0", "run"});
    ASSERT_EQ(primary->nextLine(), "primary");
    auto second = start({"1.0", "run", "/data/x.vrx"});
    EXPECT_EQ(second->nextLine(), "secondary");
    EXPECT_EQ(second->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 1 /data/x.vrx");
    EXPECT_EQ(primary->finish(), 0);
    const QString folder = GetParam().folder(sharedTemp.path());
    // An empty folder name means the case has no folder to check afterwards.
    if (!folder.isEmpty()) {
        EXPECT_TRUE(QDir(folder).isEmpty()) << "nothing of ours goes where another may look";
    }
}

INSTANTIATE_TEST_SUITE_P(Names, NameTakenFirst, ::testing::ValuesIn(takenNames), CaseLabel());

TEST_F(SingleInstanceProcesses, LaterStartsHandTheirArgumentsToThePrimaryAndEnd)
{
    auto primary = start({"1.0", "run"});
    ASSERT_EQ(primary->nextLine(), "primary");

    auto second = start({"1.0", "run", "/data/a.vrx", "b c.mat"});
    EXPECT_EQ(second->nextLine(), "secondary");
    EXPECT_EQ(second->finish(), 0);
    EXPECT_EQ(primary->nextLine(), "message 1 /data/a.vrx b c.mat");

    auto third = start({"1.0", "run"});
    EXPECT_EQ(third->nextLine(), "secondary");
    EXPECT_EQ(third->finish(), 0);
    // Ids count up per primary, so the third start is 2; it passed no files, so after trimming the
    // line is just "message 2".
    EXPECT_EQ(primary->nextLine(), "message 2");
    EXPECT_EQ(primary->finish(), 0);
}

TEST_F(SingleInstanceProcesses, StartsAtTheSameMomentAgreeOnOnePrimary)
{
    constexpr int starts = 4;
    std::vector<std::unique_ptr<Probe>> probes;
    // All four start before any output is read, so they race for the role.
    for (int i = 0; i < starts; ++i)
        probes.push_back(start({"1.0", "run", QString::number(i)}));
    std::vector<Probe *> primaries;
    for (const auto &probe : probes) {
        const QString role = probe->nextLine();
        // Asserting the role also catches a "<no line: ...>" from a probe that said nothing.
        ASSERT_TRUE(role == "primary" || role == "secondary") << role.toStdString();
        if (role == "primary")
            primaries.push_back(probe.get());
        else
            EXPECT_EQ(probe->finish(), 0);
    }
    ASSERT_EQ(primaries.size(), 1u);
    QStringList received;
    for (int i = 1; i < starts; ++i)
        received << primaries[0]->nextLine().section(QLatin1Char(' '), 2);
    // Sorting makes the check independent of the order the messages arrive in; single digits sort
    // the same as numbers.
    received.sort();
    QStringList expected;
    for (int i = 0; i < starts; ++i) {
        if (probes[size_t(i)].get() != primaries[0])
            expected << QString::number(i);
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(primaries[0]->finish(), 0);
}

TEST_F(SingleInstanceProcesses, StartAfterThePrimaryEndedOrCrashedBecomesPrimary)
{
    for (const char *ending : {"run", "crash"}) {
        SCOPED_TRACE(ending);
        auto former = start({"1.0", ending});
        ASSERT_EQ(former->nextLine(), "primary");
        // Its result is ignored: "crash" ends with SIGKILL, so finish gives -1 there, and 0 only
        // after "run".
        former->finish();

        auto next = start({"1.0", "run"});
        EXPECT_EQ(next->nextLine(), "primary");
        auto secondary = start({"1.0", "run", "x"});
        EXPECT_EQ(secondary->nextLine(), "secondary");
        EXPECT_EQ(secondary->finish(), 0);
        EXPECT_EQ(next->nextLine(), "message 1 x");
        EXPECT_EQ(next->finish(), 0);
    }
}

// A first start that goes before it takes a later start's arguments leaves
// its place to that later start, which then takes the next one's.
class FirstStartGoesAway : public SingleInstanceProcesses
{
protected:
    void expectTheLaterStartTakesItsPlace(Probe &later, const std::function<void()> &firstGoes)
    {
        // Saying secondary first proves the later start found the first one before it went away.
        ASSERT_EQ(later.nextLine(), "secondary");
        firstGoes();
        ASSERT_EQ(later.nextLine(), "primary") << later.process.readAllStandardError().toStdString();
        auto next = start({"1.0", "run", "y"});
        EXPECT_EQ(next->nextLine(), "secondary");
        EXPECT_EQ(next->finish(), 0);
        // The later start is now primary, so the first message it gets is numbered 1.
        EXPECT_EQ(later.nextLine(), "message 1 y");
        EXPECT_EQ(later.finish(), 0);
    }

    // The lock sits in the runtime folder, named after the key with ".lock" added.
    QString lockFile() const { return runtimeFolder.filePath(serverName() + QStringLiteral(".lock")); }
};

TEST_F(FirstStartGoesAway, KilledAfterItTookTheLockBeforeItListened)
{
    // The test holds the primary lock itself, as a start that took the lock but never listened;
    // releasing it is how that start goes away.
    HeldInstanceLock first(lockFile(), HeldInstanceLock::Range::primary);
    ASSERT_TRUE(first.held());
    auto later = start({"1.0", "run", "x"});
    expectTheLaterStartTakesItsPlace(*later, [&first] { first.release(); });
}

TEST_F(FirstStartGoesAway, QuittingWhileALaterStartHandsOver)
{
    // In "linger" mode the probe prints "quitting" once its event loop ends and then stays alive
    // without serving anyone.
    auto first = start({"1.0", "linger"});
    ASSERT_EQ(first->nextLine(), "primary");
    first->process.closeWriteChannel();
    ASSERT_EQ(first->nextLine(), "quitting");
    auto later = start({"1.0", "run", "x"});
    expectTheLaterStartTakesItsPlace(*later, [&first] {
        first->process.kill();
        first->process.waitForFinished(lineWaitMs);
    });
}

// What became of a later start's files, from what the start and the primary said.
enum class FilesOutcome { takenByThePrimary, openedByTheStart, refusedAndSaid, lost, openedTwice };

std::ostream &operator<<(std::ostream &out, FilesOutcome outcome)
{
    const char *names[] = {"taken by the primary", "opened by the start", "refused, and the start said so",
                           "lost: the start ended with 0 but nothing opened them", "opened twice"};
    // The names follow the enum's order, so the value indexes them directly.
    return out << names[int(outcome)];
}

// A primary that quits while a later start hands over: the primary's socket is moved aside and the test relays
// between the two, so it chooses what the primary has read when it begins to quit.
struct QuitMoment
{
    // Printed by PrintTo when gtest shows the parameter.
    const char *label;
    // False: before anything of the start reaches the primary; true: once the primary has answered it.
    bool afterTheFirstAnswer;
};

void PrintTo(const QuitMoment &moment, std::ostream *out)
{
    *out << moment.label;
}

class PrimaryQuitsDuringAHandOver : public SingleInstanceProcesses, public ::testing::WithParamInterface<QuitMoment>
{
protected:
    // The primary's socket lives in the runtime folder under the key itself.
    QString socketPath() const { return runtimeFolder.filePath(serverName()); }

    // Relays the start's bytes as they come until the primary answers or closes; what it answered.
    static QByteArray relayUntilTheFirstAnswer(QLocalSocket &fromStart, QLocalSocket &toPrimary)
    {
        // qWaitFor keeps processing events while polling, so both sockets read and write; it stops
        // once the primary sends bytes or disconnects, or returns false after lineWaitMs.
        const bool answered = QTest::qWaitFor(
            [&] {
                if (fromStart.bytesAvailable() > 0) {
                    toPrimary.write(fromStart.readAll());
                    toPrimary.flush();
                }
                return toPrimary.bytesAvailable() > 0 || toPrimary.state() != QLocalSocket::ConnectedState;
            },
            lineWaitMs);
        return answered ? toPrimary.readAll() : QByteArray();
    }

    // Crosses three facts: whether the primary printed the files, whether the start's next line
    // said primary, and its exit code. For example, not printed, the start still secondary and
    // exit 3 gives refusedAndSaid; printed and the start primary gives openedTwice.
    static FilesOutcome outcome(bool primaryPrinted, const QString &startSaid, int startExit)
    {
        const bool startOpened = startSaid == QLatin1String("primary");
        if (primaryPrinted)
            return startOpened ? FilesOutcome::openedTwice
                               : startExit == 0 ? FilesOutcome::takenByThePrimary : FilesOutcome::lost;
        if (startOpened)
            return FilesOutcome::openedByTheStart;
        return startExit == 0 ? FilesOutcome::lost : FilesOutcome::refusedAndSaid;
    }
};

TEST_P(PrimaryQuitsDuringAHandOver, TheStartSaysTrulyWhetherThePrimaryTookItsFiles)
{
    auto primary = start({"1.0", "run"});
    ASSERT_EQ(primary->nextLine(), "primary");
    const QString moved = socketPath() + QStringLiteral(".moved");
    // The primary's server keeps listening on the moved path, so only the relay can be found under
    // the real name.
    ASSERT_TRUE(QFile::rename(socketPath(), moved));
    QLocalServer relay;
    ASSERT_TRUE(relay.listen(socketPath())) << relay.errorString().toStdString();

    auto later = start({"1.0", "run", "/data/x.vrx"});
    ASSERT_EQ(later->nextLine(), "secondary");
    ASSERT_TRUE(relay.waitForNewConnection(lineWaitMs));
    QLocalSocket *fromStart = relay.nextPendingConnection();
    // From now on the start finds no primary listening, as when the primary has begun to quit.
    relay.close();
    QLocalSocket toPrimary;
    toPrimary.connectToServer(moved);
    ASSERT_TRUE(toPrimary.waitForConnected(lineWaitMs));

    QByteArray answer;
    // Only in the later moment is anything forwarded; otherwise the primary never sees the start's
    // bytes.
    if (GetParam().afterTheFirstAnswer) {
        answer = relayUntilTheFirstAnswer(*fromStart, toPrimary);
        ASSERT_FALSE(answer.isEmpty()) << "the primary did not answer";
    }
    // Closing its input makes the primary quit.
    primary->process.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return toPrimary.state() == QLocalSocket::UnconnectedState; }, lineWaitMs))
        << "the quitting primary kept the connection";
    if (GetParam().afterTheFirstAnswer) {
        // Whatever the start sends from now on reaches no one.
        fromStart->write(answer);
        fromStart->flush();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return fromStart->bytesAvailable() > 0 || fromStart->state() != QLocalSocket::ConnectedState; },
            lineWaitMs))
            << "the start neither went on nor ended";
    }
    // Dropping the connection lets the start see the end instead of waiting.
    fromStart->abort();

    const QString startSaid = later->nextLine();
    const int startExit = later->finish();
    EXPECT_EQ(primary->finish(), 0);
    // finish has already run, so all output after the "primary" line is here, including any
    // message line.
    const bool primaryPrinted = primary->process.readAllStandardOutput().contains("message 1 /data/x.vrx");
    const FilesOutcome seen = outcome(primaryPrinted, startSaid, startExit);
    // Only these three outcomes leave the user's files handled exactly once and reported truly.
    EXPECT_TRUE(seen == FilesOutcome::takenByThePrimary || seen == FilesOutcome::openedByTheStart ||
                seen == FilesOutcome::refusedAndSaid)
        << seen;
    if (!GetParam().afterTheFirstAnswer) {
        EXPECT_NE(seen, FilesOutcome::takenByThePrimary) << "nothing of the start reached the primary";
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, PrimaryQuitsDuringAHandOver,
                         ::testing::Values(QuitMoment{"BeforeTheMessageReachesIt", false},
                                           QuitMoment{"OnceItHasAnswered", true}),
                         CaseLabel());

// A start stopped (a debugger, SIGSTOP) while it counts itself holds up no other.
TEST_F(SingleInstanceProcesses, ACountLockedByAStoppedStartHoldsUpNoStart)
{
    // Held by the test for the whole test, as a start stopped while counting would hold it.
    HeldInstanceLock stopped(runtimeFolder.filePath(serverName() + QStringLiteral(".lock")),
                             HeldInstanceLock::Range::count);
    ASSERT_TRUE(stopped.held());
    auto primary = start({"1.0", "run"});
    ASSERT_EQ(primary->nextLine(), "primary");
    auto second = start({"1.0", "run", "x"});
    EXPECT_EQ(second->nextLine(), "secondary");
    EXPECT_EQ(second->finish(), 0);
    // Only the files are checked, not the id.
    EXPECT_TRUE(primary->nextLine().endsWith(QStringLiteral(" x")));
    EXPECT_EQ(primary->finish(), 0);
}

TEST_F(SingleInstanceProcesses, AnotherVersionRunsAsAPrimaryOfItsOwn)
{
    auto first = start({"1.0", "run"});
    ASSERT_EQ(first->nextLine(), "primary");
    // Another version gives another key, so the two never meet.
    auto other = start({"1.1", "run"});
    EXPECT_EQ(other->nextLine(), "primary");
    EXPECT_EQ(other->finish(), 0);
    EXPECT_EQ(first->finish(), 0);
}

TEST_F(SingleInstanceProcesses, ProgramPathsThatDifferOnlyInLetterCaseShareThePrimary)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString upper = folder.filePath(QStringLiteral("Probe"));
    const QString lower = folder.filePath(QStringLiteral("probe"));
    const QString other = folder.filePath(QStringLiteral("elsewhere"));
    // Three copies of the probe in one folder: two whose names differ only in letter case, and one
    // with another name.
    for (const QString &copy : {upper, lower, other})
        ASSERT_TRUE(QFile::copy(QStringLiteral(PROBE_PATH), copy)) << copy.toStdString();

    auto primary = start({"1.0", "run"}, upper);
    ASSERT_EQ(primary->nextLine(), "primary");
    auto sameInOtherCase = start({"1.0", "run", "y"}, lower);
    EXPECT_EQ(sameInOtherCase->nextLine(), "secondary");
    EXPECT_EQ(sameInOtherCase->finish(), 0);
    // The two spellings must lead to one key, so the copy in other case reaches the primary as its
    // first secondary.
    EXPECT_EQ(primary->nextLine(), "message 1 y");

    auto elsewhere = start({"1.0", "run"}, other);
    // A different program path gives its own key, so that copy becomes a primary of its own.
    EXPECT_EQ(elsewhere->nextLine(), "primary");
    EXPECT_EQ(elsewhere->finish(), 0);
    EXPECT_EQ(primary->finish(), 0);
}

} // namespace
