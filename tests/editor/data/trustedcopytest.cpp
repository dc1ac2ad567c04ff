/*
 * Checks that a copy of old contents, kept by a save in place, is offered, put back or reused only
 * when this user's own save made it for this same file. The copy is found through the file's
 * identity, so a second hard link reaches it while a file renamed over the name does not. The
 * TrustedCopy fixture writes a MAT5 document with a hard-link second name and points
 * XDG_STATE_HOME into a temporary folder. It also offers save and readBack helpers over
 * MatFileWriter and MatFileReader. Each test leaves a cut save, or kills a real ReplacingFileWrite
 * in a forked child, and may then change files. Then it checks what
 * OldContentsCopy::settleUnfinishedSave offers, whether restore succeeds, the file's bytes, and
 * what remains under the state folder.
 */
#include "caselabel.h"
#include "dataset.h"
#include "file.h"
#include "filebytes.h"
#include "filesbelow.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matfixtures.h"
#include "oldcontentscopy.h"
#include "otheruser.h"
#include "qtprinters.h"
#include "replacingfilewrite.h"
#include "systemtext.h"
#include "treedump.h"
#include "unfinishedsave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <matio.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <functional>
#include <memory>

// The copy of old contents that a save in place keeps is used only when the
// user's own save made it for this very file: it is found from the file, not
// from a name, and nothing another user made, nor a copy of another file,
// is ever offered, put back or written through.
namespace {

constexpr int otherUserWaitMs = 10000;

// One Float64 dataset "y" of four values counting up from `first`: tree(1) holds 1..4 and tree(2)
// holds 2..5, so old and new dumps differ.
std::unique_ptr<File> tree(double first)
{
    auto root = std::make_unique<File>();
    addDataset(root.get(), QStringLiteral("y"), Dataset::Float64, {4}, {first, first + 1, first + 2, first + 3});
    return root;
}

class TrustedCopy : public testing::Test
{
protected:
    void SetUp() override
    {
        // 0755 keeps the temporary folder writable only by its owner, so the state folder below it
        // passes the check that ChangedStateFolder breaks on purpose.
        ASSERT_EQ(::chmod(encoded(folder.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
        // The state folder is not created here, so each test starts with no copies.
        qputenv("XDG_STATE_HOME", encoded(state));
    }

    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    // Writes the old contents to `file` and gives it the other name `link`.
    void makeLinkedFile(const QString &file, const QString &link)
    {
        MatFileWriter writer(oldTree.get(), file, MAT_FT_MAT5);
        ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
        // 0600 gives the document a known mode whatever the umask.
        ASSERT_EQ(::chmod(encoded(file).constData(), 0600), 0);
        // The hard link gives the same inode a second name, so a test can cut the file through one
        // name and look through the other.
        ASSERT_EQ(::link(encoded(file).constData(), encoded(link).constData()), 0);
        // oldBytes is read back after the write, so it holds exactly what the writer produced.
        oldBytes = contents(file);
    }

    // What a save of `file` killed after it took its copy and cut the file
    // leaves: the copy, and a file that holds a part of the new contents.
    QString leaveUnfinishedSave(const QString &file)
    {
        // Leaves cutBytes in the file, so a test can tell the cut file from both the old and the
        // new contents.
        return ::leaveUnfinishedSave(file, cutBytes);
    }

    bool save(const File *root, const QString &file, QString *error = nullptr) const
    {
        // The writer takes a non-const root. When asked, the error is filled whether or not the
        // write succeeded.
        MatFileWriter writer(const_cast<File *>(root), file, MAT_FT_MAT5);
        const bool written = writer.write();
        if (error)
            *error = writer.errorString;
        return written;
    }

    QString readBack(const QString &file) const
    {
        MatFileReader reader(file);
        // An unreadable file yields a text no dump can equal, so the comparison fails instead of
        // crashing.
        if (!reader.read())
            return QStringLiteral("<unreadable>");
        // The reader hands over its root, and the unique_ptr owns and frees it.
        std::unique_ptr<File> root(reader.root);
        return dumpTree(root.get());
    }

    const bool superuser = ::geteuid() == 0;
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString state = folder.filePath(QStringLiteral("state"));
    const QString path = data + QStringLiteral("/doc.mat");
    const QString link = data + QStringLiteral("/link.mat");
    const std::unique_ptr<File> oldTree = tree(1);
    const std::unique_ptr<File> newTree = tree(2);
    QByteArray oldBytes;
    // Starts like a MAT5 header but is cut short.
    const QByteArray cutBytes = "MATLAB 5.0 MAT-file, cut";
};

// What another user plants under the name that copies beside the file had.
struct PlantCase
{
    std::string label;
    // `planted` is the name a copy beside `file` would have. Returns false when planting failed.
    std::function<bool(const QString &planted, const QString &file)> plant;
};

bool plantFile(const QString &planted, mode_t mode)
{
    // O_EXCL makes the plant fail rather than reuse an existing file. The mode is set by fchmod
    // after the write, so 0444 still gets its bytes and no umask changes the final mode.
    const int descriptor = ::open(encoded(planted).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const QByteArray bytes = "planted by another user";
    const bool made = descriptor >= 0 && ::write(descriptor, bytes.constData(), size_t(bytes.size())) == bytes.size()
        && ::fchmod(descriptor, mode) == 0;
    if (descriptor >= 0)
        ::close(descriptor);
    return made;
}

const PlantCase plantCases[] = {
    {"NothingPlanted", [](const QString &, const QString &) { return true; }},
    {"FileOpenToAll", [](const QString &planted, const QString &) { return plantFile(planted, 0666); }},
    {"UnwritableFile", [](const QString &planted, const QString &) { return plantFile(planted, 0444); }},
    {"SymbolicLinkToTheFile",
     [](const QString &planted, const QString &file) {
         // A relative link, so it resolves to the document inside the same folder.
         return ::symlink(encoded(QFileInfo(file).fileName()).constData(), encoded(planted).constData()) == 0;
     }},
    {"Fifo", [](const QString &planted, const QString &) { return ::mkfifo(encoded(planted).constData(), 0666) == 0; }},
    // The planting process stays, and its lock with it.
    {"FileWithALockHeld",
     [](const QString &planted, const QString &) {
         if (!plantFile(planted, 0666))
             return false;
         const int descriptor = ::open(encoded(planted).constData(), O_RDWR | O_CLOEXEC);
         // l_start and l_len stay zero, so the write lock covers the whole file. It is an OFD lock
         // tied to this descriptor, which is never closed.
         struct flock lock = {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         return descriptor >= 0 && ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
     }},
};

class PlantedBesideTheFile : public TrustedCopy, public testing::WithParamInterface<PlantCase>
{
};

TEST_P(PlantedBesideTheFile, IsNeitherOfferedNorUsedAndNoCopyGoesIntoTheSharedFolder)
{
    if (!superuser)
        GTEST_SKIP() << "only root can act as another user";
    // A folder that every user may write, as /tmp.
    ASSERT_EQ(::chmod(encoded(data).constData(), 01777), 0);
    makeLinkedFile(path, link);
    const QString planted = data + QStringLiteral("/.~doc.mat");
    // OtherUser runs the plant as another user and waits up to otherUserWaitMs; done is false if
    // it did not finish.
    const OtherUser other([&] { return GetParam().plant(planted, path); }, otherUserWaitMs);
    ASSERT_TRUE(other.done);
    struct stat before = {};
    // lstat records what was planted without following a planted link, so the inode comparison at
    // the end is of the planted entry itself.
    const bool plantedSomething = ::lstat(encoded(planted).constData(), &before) == 0;
    const QByteArray plantedBytes = S_ISREG(before.st_mode) ? contents(planted) : QByteArray();

    // Whatever lies under the beside name, it must not be offered as a left copy.
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString()) << "offered what another user made";
    QString error;
    EXPECT_TRUE(save(newTree.get(), path, &error)) << error.toStdString();
    // The save goes through `path`, and the link must see the new tree, so it wrote the same inode
    // and did not put a new file under `path`.
    EXPECT_EQ(readBack(link), dumpTree(newTree.get()));

    // With the beside name taken by another user, the copy must go to the state folder instead.
    const QString copy = leaveUnfinishedSave(path);
    EXPECT_TRUE(copy.startsWith(state + QLatin1Char('/'))) << copy.toStdString();
    // Offered through the other name, because the copy is found from the file's identity.
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(link), copy);
    EXPECT_TRUE(OldContentsCopy::restore(path, &error)) << error.toStdString();
    // The cut save had copied the new tree, which was the file's contents then, so restore must
    // bring that tree back.
    EXPECT_EQ(readBack(path), dumpTree(newTree.get())) << "what the unfinished save copied is not back";

    struct stat after = {};
    // Both records start zeroed, so when nothing was planted the inode comparison still holds: 0
    // equals 0.
    EXPECT_EQ(::lstat(encoded(planted).constData(), &after) == 0, plantedSomething)
        << "another user's file was removed, or a copy was put beside the file";
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(before.st_mode)) {
        EXPECT_EQ(contents(planted), plantedBytes);
    }
    // A successful restore leaves no file under the state folder.
    EXPECT_EQ(filesBelow(state), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedBesideTheFile, testing::ValuesIn(plantCases), CaseLabel());

// A copy in the state folder that this user's save alone cannot have made as
// it is now.
struct StateCase
{
    std::string label;
    // Changes the copy `copy` of the state folder `base`; false when it failed.
    std::function<bool(const QString &base, const QString &copy)> change;
    // True when `change` must chown to OtherUser, which only root can do.
    bool needsRoot;
};

const StateCase stateCases[] = {
    {"FolderOpenToOthers",
     [](const QString &base, const QString &) { return ::chmod(encoded(base).constData(), 0777) == 0; }, false},
    {"CopyOfAnotherUser",
     [](const QString &, const QString &copy) {
         return ::chown(encoded(copy).constData(), OtherUser::uid, OtherUser::gid) == 0;
     },
     true},
    {"CopyWithASecondName",
     [](const QString &base, const QString &copy) {
         // base/.. is the state home, so the second name lies outside the program's folder and the
         // copy's link count becomes 2.
         return ::link(encoded(copy).constData(), encoded(base + QStringLiteral("/../second")).constData()) == 0;
     },
     false},
    {"CopyReadableByOthers",
     [](const QString &, const QString &copy) { return ::chmod(encoded(copy).constData(), 0644) == 0; }, false},
};

class ChangedStateFolder : public TrustedCopy, public testing::WithParamInterface<StateCase>
{
};

TEST_P(ChangedStateFolder, IsNeverOfferedNorPutBack)
{
    if (GetParam().needsRoot && !superuser)
        GTEST_SKIP() << "only root can give a file to another user";
    // A name that leaves no room for another beside it.
    const QString longPath = data + QLatin1Char('/') + QString(250, QLatin1Char('n')) + QStringLiteral(".mat");
    makeLinkedFile(longPath, link);
    const QString copy = leaveUnfinishedSave(longPath);
    ASSERT_TRUE(copy.startsWith(state + QLatin1Char('/'))) << copy.toStdString();
    // The change hits the program's folder under the state home, or the copy inside it.
    ASSERT_TRUE(GetParam().change(state + QStringLiteral("/vrxeditor"), copy));

    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(longPath), QString());
    QString error;
    EXPECT_FALSE(OldContentsCopy::restore(longPath, &error));
    // A refused copy must leave the cut file exactly as the cut save left it.
    EXPECT_EQ(contents(longPath), cutBytes);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedStateFolder, testing::ValuesIn(stateCases), CaseLabel());

TEST_F(TrustedCopy, AFileRenamedOverTheCutOneGetsNoOfferWhileTheCutOneDoes)
{
    makeLinkedFile(path, link);
    const QString copy = leaveUnfinishedSave(path);
    const QString fresh = data + QStringLiteral("/fresh.mat");
    ASSERT_TRUE(save(newTree.get(), fresh));
    // After the rename, `path` names a new inode, while `link` still names the cut one.
    ASSERT_EQ(::rename(encoded(fresh).constData(), encoded(path).constData()), 0);
    const QByteArray freshBytes = contents(path);

    // The name alone must not lead to the copy, because the inode behind it is no longer the cut
    // file.
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString());
    QString error;
    EXPECT_FALSE(OldContentsCopy::restore(path, &error));
    EXPECT_EQ(contents(path), freshBytes) << "the fresh results were replaced";
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(link), copy) << "the file that was cut is offered nothing";
    EXPECT_TRUE(OldContentsCopy::restore(link, &error)) << error.toStdString();
    EXPECT_EQ(contents(link), oldBytes);
}

TEST_F(TrustedCopy, TheOtherNameOfACutFileOffersItsCopyAndASaveThroughItEndsTheOffer)
{
    makeLinkedFile(path, link);
    // The copy is found from the inode, so `link` reaches it too.
    const QString copy = leaveUnfinishedSave(path);

    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(link), copy);
    QString error;
    ASSERT_TRUE(save(newTree.get(), link, &error)) << error.toStdString();
    // The save through the other name ends the offer for every name of the inode, and its copy is
    // removed with it.
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString()) << "the stale copy would undo the finished save";
    EXPECT_EQ(readBack(path), dumpTree(newTree.get()));
    EXPECT_EQ(filesBelow(state), QStringList());
}

TEST_F(TrustedCopy, AFileThatEqualsItsCopyGetsNoOfferAndTheCopyGoes)
{
    makeLinkedFile(path, link);
    const int descriptor = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    {
        OldContentsCopy killedBeforeItsFirstWrite;
        // The copy is taken and then goes out of scope with nothing written or marked, so the file
        // still equals its copy.
        ASSERT_TRUE(killedBeforeItsFirstWrite.take(descriptor, path))
            << killedBeforeItsFirstWrite.errorString.toStdString();
    }
    ::close(descriptor);

    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString());
    EXPECT_EQ(contents(path), oldBytes);
    // Listing the whole temporary folder shows no copy left, in the state folder or beside the
    // file.
    EXPECT_EQ(filesBelow(folder.path()), QStringList({path, link}));
}

// A save killed after it had written all of its new contents, and marked
// them so, before its copy went.
struct WrittenCase
{
    std::string label;
    // What the file holds when the save is killed, given the new contents.
    std::function<QByteArray(const QByteArray &newBytes)> fileAtKill;
    // Whether settleUnfinishedSave must offer the copy.
    bool offered;
};

// CutToItsLength: the file is exactly the marked new bytes. BeforeTheCut: 4096 'o' bytes of old
// contents still follow them. ChangedSince: the first byte became 'X', so the file no longer holds
// what was marked.
const WrittenCase writtenCases[] = {
    {"CutToItsLength", [](const QByteArray &newBytes) { return newBytes; }, false},
    // The blocks of the old contents stay the file's until the commit cuts it.
    {"BeforeTheCut", [](const QByteArray &newBytes) { return newBytes + QByteArray(4096, 'o'); }, false},
    {"ChangedSince", [](const QByteArray &newBytes) { return QByteArray(newBytes).replace(0, 1, "X"); }, true},
};

class WrittenSave : public TrustedCopy, public testing::WithParamInterface<WrittenCase>
{
};

TEST_P(WrittenSave, IsOfferedOnlyWhenTheFileNoLongerHoldsWhatItWrote)
{
    makeLinkedFile(path, link);
    const QString fresh = data + QStringLiteral("/fresh.mat");
    ASSERT_TRUE(save(newTree.get(), fresh));
    const QByteArray newBytes = contents(fresh);
    const int descriptor = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    QString copy;
    {
        OldContentsCopy killed;
        ASSERT_TRUE(killed.take(descriptor, path)) << killed.errorString.toStdString();
        // The path is kept so the offer can be compared after the copy object is gone.
        copy = killed.path();
        ASSERT_TRUE(writeFile(path, newBytes));
        // The mark records the length of the new contents once the file holds them; the next line
        // then gives the file its state at the kill.
        ASSERT_TRUE(killed.markWritten(descriptor, newBytes.size())) << killed.errorString.toStdString();
        ASSERT_TRUE(writeFile(path, GetParam().fileAtKill(newBytes)));
    }
    ::close(descriptor);

    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(link), GetParam().offered ? copy : QString());
    if (!GetParam().offered) {
        // When not offered, the settle must also cut the 4096 trailing bytes, so the file ends
        // exactly at the new contents.
        EXPECT_TRUE(contents(path) == newBytes) << "the save's cut was not finished";
        EXPECT_EQ(filesBelow(state), QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Kills, WrittenSave, testing::ValuesIn(writtenCases), CaseLabel());

// A save in place killed while its library writes, or while the file takes
// what the library wrote: the file changes only once the new contents are
// whole and recorded, so it is either as it was, with nothing to offer, or
// offers its copy.
struct StagedKill
{
    std::string label;
    // Where a write to the file kills the save once the library is done;
    // 0: the save is killed before its commit.
    rlim_t fileSizeLimit;
    bool offered;
};

const StagedKill stagedKills[] = {
    {"WhileTheLibraryWrites", 0, false},
    {"WhileTheFileTakesTheNewContents", 32 * 1024, true},
};

class KilledStagedSave : public TrustedCopy, public testing::WithParamInterface<StagedKill>
{
};

TEST_P(KilledStagedSave, LeavesTheFileAsItWasOrOffersItsCopy)
{
    makeLinkedFile(path, link);
    const QByteArray newBytes(64 * 1024, 'n');
    const pid_t child = ::fork();
    if (child == 0) {
        // Never destroyed: a killed save runs no destructor.
        auto *write = new ReplacingFileWrite(path);
        // Only a write in place keeps a copy of old contents, so any other kind of write ends the
        // child with status 2.
        if (!write->open() || !write->inPlace())
            ::_exit(2);
        // Writing to the write's own descriptor stands for the library's output. The file itself
        // must not change until the commit, which the case with no limit checks.
        if (::pwrite(write->descriptor(), newBytes.constData(), size_t(newBytes.size()), 0) != newBytes.size())
            ::_exit(3);
        if (GetParam().fileSizeLimit == 0)
            ::_exit(0);
        const struct rlimit limit = {GetParam().fileSizeLimit, GetParam().fileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(4);
        // If commit returns at all, status 5 fails the check that SIGXFSZ ended the child.
        write->commit();
        ::_exit(5);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (GetParam().fileSizeLimit == 0)
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    else
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not stopped: status " << status;

    // Asked through the other name, which only the file's identity connects to the copy.
    const QString copy = OldContentsCopy::settleUnfinishedSave(link);
    if (!GetParam().offered) {
        EXPECT_EQ(copy, QString());
        EXPECT_TRUE(contents(path) == oldBytes) << "the file changed before the save was committed";
        EXPECT_EQ(filesBelow(state), QStringList());
        return;
    }
    ASSERT_NE(copy, QString());
    // The offered copy must hold the exact old bytes.
    EXPECT_TRUE(contents(copy) == oldBytes);
    QString error;
    EXPECT_TRUE(OldContentsCopy::restore(link, &error)) << error.toStdString();
    EXPECT_TRUE(contents(path) == oldBytes);
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledStagedSave, testing::ValuesIn(stagedKills), CaseLabel());

TEST_F(TrustedCopy, ASecondSaveWhileOneWritesInPlaceSaysSoAndChangesNothing)
{
    makeLinkedFile(path, link);
    QString firstReport;
    // The first write stays open in place while the second save is tried.
    auto first = std::make_unique<ReplacingFileWrite>(path, &firstReport);
    ASSERT_TRUE(first->open()) << first->errorString.toStdString();
    ASSERT_TRUE(first->inPlace());

    QString error;
    EXPECT_FALSE(save(newTree.get(), link, &error));
    // The second save must fail with a reason that says another save is at work.
    EXPECT_TRUE(error.contains(QStringLiteral("another save"))) << error.toStdString();
    EXPECT_EQ(contents(path), oldBytes);
    // A copy owned by a save that is still at work is never offered.
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString()) << "a save at work holds the file";

    ASSERT_TRUE(first->commit()) << first->errorString.toStdString();
    // Resetting destroys the first write after its commit, so nothing of it is left when the
    // settle runs.
    first.reset();
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString());
    EXPECT_EQ(filesBelow(state), QStringList());
}

TEST_F(TrustedCopy, AnOrphanedCopyNeitherBlocksNorServesTheFileThatGetsItsInode)
{
    // Names that leave no room for another beside them.
    const QString gone = data + QLatin1Char('/') + QString(250, QLatin1Char('g')) + QStringLiteral(".mat");
    const QString reused = data + QLatin1Char('/') + QString(250, QLatin1Char('r')) + QStringLiteral(".mat");
    makeLinkedFile(gone, data + QStringLiteral("/gone-link.mat"));
    const QByteArray goneBytes = oldBytes;
    leaveUnfinishedSave(gone);
    struct stat orphaned;
    ASSERT_EQ(::stat(encoded(gone).constData(), &orphaned), 0);
    // Removing both names frees the inode and orphans the copy in the state folder.
    ASSERT_EQ(::unlink(encoded(gone).constData()), 0);
    ASSERT_EQ(::unlink(encoded(data + QStringLiteral("/gone-link.mat")).constData()), 0);

    // A new file that the file system gives the freed inode; the files that
    // get other inodes stay, so that they do not take it next.
    constexpr int attempts = 1000;
    bool inodeReused = false;
    // Up to 1000 new files are made until one gets the freed inode on the same device. Candidates
    // that miss are kept, so they cannot take the inode back.
    for (int attempt = 0; attempt < attempts && !inodeReused; ++attempt) {
        const QString candidate = data + QStringLiteral("/candidate-%1").arg(attempt);
        const int descriptor = ::open(encoded(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        struct stat made;
        ASSERT_EQ(::fstat(descriptor, &made), 0);
        ::close(descriptor);
        inodeReused = made.st_ino == orphaned.st_ino && made.st_dev == orphaned.st_dev;
        if (inodeReused) {
            ASSERT_EQ(::rename(encoded(candidate).constData(), encoded(reused).constData()), 0);
            // The new file gets the gone file's exact bytes and a second name, so only the copy's
            // record, not its bytes or inode number, can tell the two apart.
            ASSERT_TRUE(writeFile(reused, goneBytes));
            ASSERT_EQ(::link(encoded(reused).constData(), encoded(link).constData()), 0);
        }
    }
    if (!inodeReused)
        GTEST_SKIP() << "the file system gave the inode to no new file";

    // The same inode number and the same bytes are still not enough: the copy belongs to the gone
    // file.
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(reused), QString()) << "offered the copy of another file";
    QString error;
    EXPECT_TRUE(save(newTree.get(), reused, &error)) << error.toStdString();
    EXPECT_EQ(readBack(link), dumpTree(newTree.get()));
    const QStringList kept = filesBelow(state);
    // The orphaned copy must survive this other file's save, because it holds the gone file's only
    // old contents.
    EXPECT_TRUE(std::any_of(kept.cbegin(), kept.cend(), [&](const QString &file) { return contents(file) == goneBytes; })) << "the only copy of the gone file's old contents was thrown away";
}

TEST_F(TrustedCopy, ASaveWhoseWrittenMarkCannotBeMadeFailsWithTheReasonBeforeTheFileChanges)
{
    makeLinkedFile(path, link);
    const QByteArray newBytes(64 * 1024, 'n');
    QString report;
    auto write = std::make_unique<ReplacingFileWrite>(path, &report);
    ASSERT_TRUE(write->open()) << write->errorString.toStdString();
    ASSERT_TRUE(write->inPlace());
    // 64 KiB of new bytes reach the write's descriptor before the commit.
    ASSERT_EQ(::pwrite(write->descriptor(), newBytes.constData(), size_t(newBytes.size()), 0), newBytes.size());
    const QStringList kept = filesBelow(state);
    ASSERT_FALSE(kept.isEmpty());
    // A folder where the mark goes: it cannot be written.
    ASSERT_TRUE(QDir().mkdir(QFileInfo(kept.first()).absolutePath() + QStringLiteral("/written")));

    EXPECT_FALSE(write->commit());
    EXPECT_TRUE(write->errorString.contains(QStringLiteral("written"))) << write->errorString.toStdString();
    write.reset();
    // The commit fails before the file changes, so it still holds its old bytes.
    EXPECT_TRUE(contents(link) == oldBytes) << "the file took contents that no mark recorded";
    // No report means the write gave none when it failed.
    EXPECT_EQ(report, QString());
}

TEST_F(TrustedCopy, ASaveThatReusesTheCopyOfAnUnfinishedOneKeepsRoomForAllOfIt)
{
    // 1 MiB of old contents makes the size of the room kept for them easy to see in the block
    // count.
    const QByteArray largeOldBytes(1024 * 1024, 'o');
    ASSERT_TRUE(writeFile(path, largeOldBytes));
    ASSERT_EQ(::link(encoded(path).constData(), encoded(link).constData()), 0);
    const QString copy = leaveUnfinishedSave(path);
    ASSERT_EQ(contents(path), cutBytes);

    ReplacingFileWrite write(path);
    ASSERT_TRUE(write.open()) << write.errorString.toStdString();
    ASSERT_TRUE(write.inPlace());
    struct stat status;
    ASSERT_EQ(::stat(encoded(path).constData(), &status), 0);
    // st_blocks counts 512-byte units, so 1 MiB needs at least 2048 blocks. Reusing the left copy
    // must keep room to write all of it back into the file.
    EXPECT_GE(qint64(status.st_blocks) * 512, largeOldBytes.size()) << "no room kept to put the copy back";
    // Reusing the left copy must leave its bytes as they were.
    EXPECT_TRUE(contents(copy) == largeOldBytes);
}

TEST_F(TrustedCopy, OpeningAFileRemovesTheTemporaryFilesThatItsKilledSavesLeft)
{
    makeLinkedFile(path, link);
    // The name a save's temporary file beside the document would have.
    const QString left = data + QStringLiteral("/.doc.mat.saving-Ab12Cd");
    ASSERT_TRUE(writeFile(left, "half of a new file"));

    // Nothing is offered, and settling the file removes its save's temporary file, so only the two
    // names stay in the data folder.
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString());
    EXPECT_EQ(filesBelow(data), QStringList({path, link}));
}

} // namespace
