/*
 * Checks, through OldContentsCopy, three things about the state folder that holds copies of old
 * contents: it is refused when a folder above it may be changed by another user, swaps made after
 * it was checked lead no write or removal outside it, and a FIFO inside a left entry makes neither
 * an open nor a save wait. The StateFolderUse fixture gives each test a temporary folder holding
 * data/doc.bin with oldBytes, and points XDG_STATE_HOME inside it. Each suite is driven by a table
 * of cases, and CaseLabel names each instance after the case's label. Cases that need a folder
 * owned by another user skip unless the test runs as root. Cases that could block run in a forked
 * child with a bounded wait.
 */
#include "caselabel.h"
#include "filebytes.h"
#include "fileidentity.h"
#include "forkedchild.h"
#include "oldcontentscopy.h"
#include "otheruser.h"
#include "systemtext.h"
#include "unfinishedsave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

// The state folder that keeps the copies of old contents is checked once,
// with every folder above it, and then reached only through what was
// checked: nothing another user may change leads a save or an open there
// elsewhere, and nothing put in place of an entry's files is followed,
// written through or waited on.
namespace {

// Bounds the wait for a child that must not hang: it does one small save.
constexpr int childWaitMs = 60000;

class StateFolderUse : public testing::Test
{
protected:
    void SetUp() override
    {
        // Mode 0755 leaves the temporary folder writable only by its owner, so the folders the
        // tests do not change are ones the state folder check accepts.
        ASSERT_EQ(::chmod(encoded(folder.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
        ASSERT_TRUE(writeFile(path, oldBytes));
        // The default state home lies inside the temporary folder, so no test sees another test's
        // copies.
        setStateHome(folder.filePath(QStringLiteral("state")));
    }

    // Unsetting the variable keeps a later test from inheriting a state home that points into a
    // removed temporary folder.
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    // Keeps stateHome and the environment in step; stateFolder() is derived from stateHome, so the
    // two must agree.
    void setStateHome(const QString &home)
    {
        stateHome = home;
        qputenv("XDG_STATE_HOME", encoded(home));
    }
    // The program's own folder under the state home; the swap cases rename and relink inside it.
    QString stateFolder() const { return stateHome + QStringLiteral("/vrxeditor"); }

    // Evaluated once per fixture; cases that must chown to OtherUser skip when it is false.
    const bool superuser = ::geteuid() == 0;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("data/doc.bin"));
    const QByteArray oldBytes = "the old contents of the document";
    QString stateHome;
};

// A place for the state folder, made in `base`; the folder that refuses it
// (empty when it is fine).
struct AboveCase
{
    std::string label;
    // True when make() must chown to OtherUser, which only root can do.
    bool needsRoot;
    // Builds the place under base and fills stateHome and refusing; returns false when a system
    // call failed, so the test stops with an assertion instead of judging a half-built place.
    std::function<bool(const QString &base, QString *stateHome, QString *refusing)> make;
};

// Creates the folder with 0700 first and then chmods it, so the umask cannot strip group, other or
// sticky bits from `mode`. The group is OtherUser::gid unless the owner is root, which gets group
// 0.
bool makeFolder(const QString &folder, mode_t mode, uid_t owner)
{
    return ::mkdir(encoded(folder).constData(), 0700) == 0 && ::chmod(encoded(folder).constData(), mode) == 0
        && ::chown(encoded(folder).constData(), owner, owner == 0 ? 0 : OtherUser::gid) == 0;
}

// Only StickyForAll leaves `refusing` empty, so it is the one case in which the copy must be
// taken.
const AboveCase aboveCases[] = {
    {"WritableByAll", false,
     [](const QString &base, QString *home, QString *refusing) {
         *refusing = base + QStringLiteral("/shared");
         *home = *refusing + QStringLiteral("/state");
         // The state folder sits inside `shared`, which anyone may write, so the refusal must name
         // `shared` and not the state folder below it.
         return makeFolder(*refusing, 0777, ::geteuid());
     }},
    {"WritableByItsGroup", false,
     [](const QString &base, QString *home, QString *refusing) {
         *refusing = base + QStringLiteral("/shared");
         *home = *refusing + QStringLiteral("/state");
         return makeFolder(*refusing, 0770, ::geteuid());
     }},
    {"AnotherUsers", true,
     [](const QString &base, QString *home, QString *refusing) {
         *refusing = base + QStringLiteral("/theirs");
         *home = *refusing;
         // Here the state home is itself the other user's folder.
         return makeFolder(*refusing, 0755, OtherUser::uid);
     }},
    {"LinkToAnotherUsers", true,
     [](const QString &base, QString *home, QString *refusing) {
         *refusing = base + QStringLiteral("/theirs");
         *home = base + QStringLiteral("/link");
         // The state home is a link in base, but the refusal must name the link's target, so the
         // check follows the link before judging ownership.
         return makeFolder(*refusing, 0755, OtherUser::uid)
             && ::symlink(encoded(*refusing).constData(), encoded(*home).constData()) == 0;
     }},
    // In a sticky folder, as /tmp, no one else may rename or remove ours.
    {"StickyForAll", false,
     [](const QString &base, QString *home, QString *) {
         *home = base + QStringLiteral("/sticky/state");
         // `refusing` stays empty: mode 01777 is writable by all, but the sticky bit keeps the
         // folder acceptable.
         return makeFolder(base + QStringLiteral("/sticky"), 01777, ::geteuid());
     }},
};

class FolderAboveTheStateFolder : public StateFolderUse, public testing::WithParamInterface<AboveCase>
{
};

TEST_P(FolderAboveTheStateFolder, IsUsedOnlyWhenNoOtherUserMayChangeIt)
{
    if (GetParam().needsRoot && !superuser)
        GTEST_SKIP() << "only root can make a folder for another user";
    QString home;
    QString refusing;
    // The places are built fresh under this test's temporary folder, so each case starts with
    // nothing in them.
    ASSERT_TRUE(GetParam().make(folder.path(), &home, &refusing));
    setStateHome(home);
    const int descriptor = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);

    OldContentsCopy copy;
    // take() is where the state folder is found and checked. Whatever it returns, the descriptor
    // is closed right after.
    const bool taken = copy.take(descriptor, path);
    ::close(descriptor);

    // An empty `refusing` means the place must be accepted.
    if (refusing.isEmpty()) {
        EXPECT_TRUE(taken) << copy.errorString.toStdString();
        return;
    }
    EXPECT_FALSE(taken) << "kept its copy in " << copy.path().toStdString();
    // The error must name the exact folder that failed the check, not only the state home.
    EXPECT_TRUE(copy.errorString.contains(QStringLiteral("the folder %1 may be changed by other users").arg(refusing)))
        << copy.errorString.toStdString();
    // Hidden entries count too, so even a dot-named folder made by take() in the refused place
    // fails the test.
    EXPECT_EQ(QDir(refusing).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "made something in a folder another user may change";
}

INSTANTIATE_TEST_SUITE_P(Places, FolderAboveTheStateFolder, testing::ValuesIn(aboveCases), CaseLabel());

// What another process swaps in while a save is at work, after the state
// folder was checked: `key` names the save's entry, and `outside` holds what
// the swap leads to.
struct SwapCase
{
    std::string label;
    // Runs after take() has made the entry; returns false when a rename or link failed.
    std::function<bool(const QString &state, const QString &key, const QString &outside)> swap;
};

// Both helpers return true only when the system call succeeded, so that a swap lambda can chain
// them with &&.
bool renamed(const QString &from, const QString &to)
{
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

bool linked(const QString &target, const QString &link)
{
    return ::symlink(encoded(target).constData(), encoded(link).constData()) == 0;
}

// Each swap happens between take() and markWritten()/remove(), after the state folder was checked.
// A save that went back to the folder by name would land in the outside tree.
const SwapCase swapCases[] = {
    {"StateFolderForALinkToAnEntryThatLinksOut",
     [](const QString &state, const QString &key, const QString &outside) {
         // `elsewhere` is a sibling of the state folder. The real folder is renamed away and a
         // link to `elsewhere` put in its place, where an entry with the same key links to
         // outside/precious, so a path walk from the state home ends in precious.
         const QString elsewhere = QFileInfo(state).absolutePath() + QStringLiteral("/elsewhere");
         return renamed(state, state + QStringLiteral(".moved")) && QDir().mkdir(elsewhere)
             && linked(outside + QStringLiteral("/precious"), elsewhere + QLatin1Char('/') + key)
             && linked(elsewhere, state);
     }},
    {"EntryForALinkOut",
     [](const QString &state, const QString &key, const QString &outside) {
         // The entry itself is renamed aside and replaced by a link to precious, whose "written"
         // and kept.txt a name-based mark or removal would hit.
         const QString entry = state + QLatin1Char('/') + key;
         return renamed(entry, state + QStringLiteral("/moved"))
             && linked(outside + QStringLiteral("/precious"), entry);
     }},
    {"WrittenMarkForALinkOut",
     [](const QString &state, const QString &key, const QString &outside) {
         // The entry's "written" mark becomes a link to the user's notes, so writing the mark by
         // name would overwrite them.
         return linked(outside + QStringLiteral("/notes.txt"),
                       state + QLatin1Char('/') + key + QStringLiteral("/written"));
     }},
};

class SwappedDuringASave : public StateFolderUse, public testing::WithParamInterface<SwapCase>
{
};

TEST_P(SwappedDuringASave, NothingOutsideTheStateFolderIsWrittenOrRemoved)
{
    // `outside` plays the user's own files. precious/written links to notes.txt, so a mark written
    // through the EntryForALinkOut swap would change notes.
    const QString outside = folder.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/precious")));
    const QByteArray notes = "the user's notes";
    const QByteArray kept = "kept in the precious folder";
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/notes.txt"), notes));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/precious/kept.txt"), kept));
    ASSERT_TRUE(linked(outside + QStringLiteral("/notes.txt"), outside + QStringLiteral("/precious/written")));
    // QDir::System makes the listing include links, including broken ones, so an added or removed
    // link changes the comparison.
    const auto preciousEntries = [&] {
        return QDir(outside + QStringLiteral("/precious"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    };
    const QStringList preciousBefore = preciousEntries();

    const int descriptor = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // The entry is named after the file's identity, taken from the open descriptor; the swaps need
    // that same key to aim at it.
    const QString key = FileIdentity::ofDescriptor(descriptor).key();
    {
        OldContentsCopy copy;
        ASSERT_TRUE(copy.take(descriptor, path)) << copy.errorString.toStdString();
        ASSERT_TRUE(GetParam().swap(stateFolder(), key, outside));
        // The mark and the removal run after the swap, through whatever take() kept of the folder
        // and entry it checked.
        copy.markWritten(descriptor, oldBytes.size());
        copy.remove();
    }
    ::close(descriptor);

    EXPECT_EQ(contents(outside + QStringLiteral("/notes.txt")), notes);
    EXPECT_EQ(contents(outside + QStringLiteral("/precious/kept.txt")), kept);
    EXPECT_EQ(preciousEntries(), preciousBefore);
    // Nothing in the test writes the document, so it must still hold its old bytes.
    EXPECT_EQ(contents(path), oldBytes);
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedDuringASave, testing::ValuesIn(swapCases), CaseLabel());

// A FIFO in place of a file of the entry that an unfinished save left, and
// what is done with the file then.
struct FifoCase
{
    std::string label;
    // The file of the left entry that is replaced by a FIFO.
    QString fifoName;
    // False: the FIFO is met by settleUnfinishedSave at open. True: it is met by take() and
    // markWritten() of a new save.
    bool save;
};

const FifoCase fifoCases[] = {
    {"RecordAtOpen", QStringLiteral("origin"), false},
    {"RecordAtSave", QStringLiteral("origin"), true},
    {"WrittenMarkAtOpen", QStringLiteral("written"), false},
    {"WrittenMarkAtSave", QStringLiteral("written"), true},
};

class FifoInTheEntry : public StateFolderUse, public testing::WithParamInterface<FifoCase>
{
};

TEST_P(FifoInTheEntry, NeitherTheOpenNorTheSaveWaitsForIt)
{
    // Leaves a cut save whose copy lies inside an entry; the entry is the copy's folder.
    const QString copy = leaveUnfinishedSave(path, "cut");
    ASSERT_FALSE(copy.isEmpty());
    const QString fifo = QFileInfo(copy).absolutePath() + QLatin1Char('/') + GetParam().fifoName;
    // Any regular file of that name, such as the record the cut save left, is removed first, so
    // mkfifo can take the name.
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(encoded(fifo).constData(), 0600), 0);

    // In a child, so that a wait for good fails the test instead of hanging it.
    pid_t child = -1;
    // The report is what the child wrote before the wait of childWaitMs ended. A child stuck
    // opening the FIFO writes nothing.
    const std::string report = forkAndReadReport(
        [&](int reportFd) {
            QByteArray outcome;
            if (!GetParam().save) {
                outcome = "opened, offered " + encoded(OldContentsCopy::settleUnfinishedSave(path));
            } else {
                const int descriptor = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
                OldContentsCopy saved;
                const bool taken = saved.take(descriptor, path);
                // markWritten is tried only when take() succeeded. Length 3 is enough to make it
                // write its mark.
                const bool marked = taken && saved.markWritten(descriptor, 3);
                outcome = "saved: " + QByteArray(taken ? "taken" : "not taken")
                    + (marked ? QByteArray(", marked") : ", not marked: " + saved.errorString.toUtf8());
                saved.remove();
            }
            outcome += '\n';
            // A short write exits with status 1, which leaves the report incomplete and fails the
            // comparison.
            if (::write(reportFd, outcome.constData(), size_t(outcome.size())) != outcome.size())
                _exit(1);
            _exit(0);
        },
        childWaitMs, child);
    // The child is killed and reaped whether or not it finished, so a child still blocked on the
    // FIFO does not outlive the test.
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // An empty report means the child never got past the FIFO.
    EXPECT_FALSE(report.empty()) << "waited on the FIFO " << fifo.toStdString();
    // A FIFO as the written mark lets take() succeed, but markWritten must refuse it by name as
    // not a regular file. A FIFO in place of the origin record must let the whole save pass.
    if (GetParam().save && GetParam().fifoName == QLatin1String("written")) {
        EXPECT_NE(report.find("saved: taken, not marked: cannot write " + encoded(fifo).toStdString()
                              + ": written is not a regular file"),
                  std::string::npos)
            << report;
    } else if (GetParam().save) {
        EXPECT_EQ(report, "saved: taken, marked");
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, FifoInTheEntry, testing::ValuesIn(fifoCases), CaseLabel());

} // namespace
