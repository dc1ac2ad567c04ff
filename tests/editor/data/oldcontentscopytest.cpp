/*
 * Exercises OldContentsCopy, the copy of a file's old contents taken before an in-place save. take
 * writes the copy under the XDG state folder, and putBack writes it back through a descriptor.
 * settleUnfinishedSave finds a copy left by a save that no longer holds the file, and restore or
 * discard settle that copy on request. Each case runs with a short file name and a 254-character
 * one. NoDurableCopy points the state folder at places where a copy could not last, and expects
 * take to refuse with a reason and leave the file alone.
 */
#include "caselabel.h"
#include "filebytes.h"
#include "oldcontentscopy.h"
#include "qtprinters.h"
#include "unfinishedsave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <functional>
#include <memory>

// The copy an in-place save keeps: durable where it is found again, put back
// whole, and never lost while it is the only whole copy of the old contents.
namespace {

// The two contents differ in length and text, so any file or copy shows which one it holds.
const QByteArray oldContents = "old contents";
const QByteArray cutContents = "new cont";

// An ASSERT here only returns from this helper, so the calling test carries on after a failed
// write.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every file below `folder`, hidden ones too.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorted so that lists compare equal whatever order the iterator visits files in.
    files.sort();
    return files;
}

// The copy's place in the state folder, whatever the length of the file's name.
struct NameCase
{
    std::string label;
    // The length of the whole file name, ".vrx" included; 254 gives 250 'n' characters and the
    // extension.
    int nameLength;
};

class OldContentsCopyTest : public testing::TestWithParam<NameCase>
{
protected:
    // Only the data folder is made here. The state folder is left for take to create, and the 0700
    // check below looks at what take made.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        writeBytes(path, oldContents);
    }

    // Unset so that the next case does not inherit this case's state folder.
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    int openFile(int flags) const { return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC); }

    // What a save killed after it took its copy and cut the file leaves; the
    // save's open file, and with it its lock, is gone too. The copy's path.
    QString leaveUnfinishedSave() const
    {
        return ::leaveUnfinishedSave(path, cutContents);
    }

    // Members are initialised in declaration order, so folder must come first: the paths below are
    // built from it.
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString state = folder.filePath(QStringLiteral("state"));
    const QString path =
        data + QLatin1Char('/') + QString(GetParam().nameLength - 4, QLatin1Char('n')) + QStringLiteral(".vrx");
};

TEST_P(OldContentsCopyTest, IsDurableInThePrivateStateFolderAndFoundAgainOnlyWhenNoSaveHoldsTheFile)
{
    // This descriptor stands for the save at work; while it is open, settleUnfinishedSave reports
    // nothing.
    int descriptor = openFile(O_RDWR);
    ASSERT_GE(descriptor, 0);
    auto copy = std::make_unique<OldContentsCopy>();
    ASSERT_TRUE(copy->take(descriptor, path)) << copy->errorString.toStdString();
    const QString kept = copy->path();

    EXPECT_TRUE(filesIn(state).contains(kept)) << kept.toStdString();
    EXPECT_EQ(filesIn(data), QStringList{path}) << "nothing is kept beside the file";
    EXPECT_TRUE(kept.endsWith(QStringLiteral(".vrx"))) << "the copy opens as what it is";
    EXPECT_EQ(contents(kept), oldContents);
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(state + QStringLiteral("/vrxeditor")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    writeBytes(path, cutContents);
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString()) << "a save at work holds the file";

    // The save is killed: the copy outlives it, and the next open finds it.
    copy.reset();
    ::close(descriptor);
    // The copy object is now gone and the descriptor closed, so no save holds the file. The copy
    // is found under the same path, with its contents untouched.
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), kept);
    EXPECT_EQ(contents(kept), oldContents);
}

TEST_P(OldContentsCopyTest, ANewSaveAfterAnUnfinishedOneKeepsTheOneGoodCopy)
{
    // The file now holds cutContents, the state folder holds a copy of oldContents, and no
    // descriptor is left open.
    leaveUnfinishedSave();
    const int descriptor = openFile(O_RDWR);
    ASSERT_GE(descriptor, 0);
    const auto closeDescriptor = qScopeGuard([&] { ::close(descriptor); });

    OldContentsCopy next;
    // take uses the leftover copy rather than copying the cut file, so the copy it reports still
    // holds the old contents.
    ASSERT_TRUE(next.take(descriptor, path)) << next.errorString.toStdString();
    EXPECT_EQ(contents(next.path()), oldContents) << "the copy of the cut file replaced the good one";
    EXPECT_EQ(filesIn(folder.path()).size(), 3) << filesIn(folder.path()).join(' ').toStdString();

    // After a successful putBack the file holds the old contents, and every other file under the
    // temporary folder is gone.
    ASSERT_TRUE(next.putBack(descriptor)) << next.errorString.toStdString();
    EXPECT_EQ(contents(path), oldContents);
    EXPECT_EQ(filesIn(folder.path()), QStringList{path}) << "the copy stays behind";
}

TEST_P(OldContentsCopyTest, APutBackThatFailsKeepsTheCopyAndNamesIt)
{
    int descriptor = openFile(O_RDWR);
    ASSERT_GE(descriptor, 0);
    // A read-only descriptor to the same file, used to make putBack fail while the read-write one
    // stays open.
    const int readOnly = openFile(O_RDONLY);
    ASSERT_GE(readOnly, 0);
    QString kept;
    {
        OldContentsCopy copy;
        ASSERT_TRUE(copy.take(descriptor, path)) << copy.errorString.toStdString();
        kept = copy.path();
        writeBytes(path, cutContents);
        EXPECT_FALSE(copy.putBack(readOnly));
        EXPECT_TRUE(copy.errorString.contains(kept)) << copy.errorString.toStdString();
        EXPECT_TRUE(copy.errorString.contains(QStringLiteral("could not be put back"))) << copy.errorString.toStdString();
    }
    ::close(readOnly);
    ::close(descriptor);
    // Neither the failed putBack nor the end of the copy object removed the copy. With both
    // descriptors closed, settleUnfinishedSave finds it.
    EXPECT_EQ(contents(kept), oldContents);
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), kept);
}

TEST_P(OldContentsCopyTest, TheCopyThatASaveLeftIsPutBackOrDiscardedOnRequest)
{
    // Each round rewrites the old contents and leaves a fresh unfinished save, then restores it in
    // the first round and discards it in the second.
    for (const bool putBack : {true, false}) {
        writeBytes(path, oldContents);
        leaveUnfinishedSave();
        QString error;
        EXPECT_TRUE(putBack ? OldContentsCopy::restore(path, &error) : OldContentsCopy::discard(path, &error))
            << error.toStdString();
        // restore brings back the old contents and discard keeps the cut file; either way the copy
        // is gone, nothing more is found, and only the data file remains.
        EXPECT_EQ(contents(path), putBack ? oldContents : cutContents);
        EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString());
        EXPECT_EQ(filesIn(folder.path()), QStringList{path});
    }
}

const NameCase nameCases[] = {
    {"ShortName", 20},
    {"LongestName", 254},
};

INSTANTIATE_TEST_SUITE_P(Names, OldContentsCopyTest, testing::ValuesIn(nameCases), CaseLabel());

// Where no durable copy can be made, none is taken, and the reason says so.
struct NoCopyCase
{
    std::string label;
    // The state folder, given a folder on disk and one in memory; empty
    // with `skip` set where this machine cannot make the case.
    std::function<QString(const QString &disk, const QString &memory, std::string *skip)> stateHome;
    // What the reason names.
    QString reason;
    // Undoes what `stateHome` did to the folder on disk.
    std::function<void(const QString &disk)> undo = [](const QString &) {};
};

// Sets or clears the flag that keeps anyone, the superuser too, from
// changing the folder `path`; false with errno set when it cannot.
bool setImmutable(const QString &path, bool immutable)
{
    // If open fails, both ioctls are skipped and errno still holds open's error.
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool set = folder >= 0 && ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the immutable bit changes; the other flags that were read are written back as they
    // were.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
    // errno is saved before close, which may change it, and restored afterwards so the caller's
    // message shows the open or ioctl failure.
    const int error = errno;
    if (folder >= 0)
        ::close(folder);
    errno = error;
    return set;
}

class NoDurableCopy : public testing::TestWithParam<NoCopyCase>
{
};

TEST_P(NoDurableCopy, IsRefusedWithTheReason)
{
    // folder is declared before the undo guard, so the guard runs first at scope end and lifts any
    // immutable flag or mount before the temporary folder is removed.
    const QTemporaryDir folder;
    // /dev/shm provides a folder in memory; without it, no case here runs.
    const QTemporaryDir memory(QStringLiteral("/dev/shm/vrxcopytest-XXXXXX"));
    if (!memory.isValid())
        GTEST_SKIP() << "no RAM-backed folder here";
    // 250 characters plus ".mat" make 254 in all, like the longest name in the cases above.
    const QString path = folder.filePath(QString(250, QLatin1Char('n')) + QStringLiteral(".mat"));
    writeBytes(path, oldContents);
    // A plain file that the case placing the state folder beneath it relies on.
    writeBytes(folder.filePath(QStringLiteral("plain")), "a file, not a folder");
    std::string skip;
    const QString stateHome = GetParam().stateHome(folder.path(), memory.path(), &skip);
    // The undo guard is set before the skip check, so a setup that got part way is still undone,
    // such as a bind mount whose read-only remount failed.
    const auto undo = qScopeGuard([&] { GetParam().undo(folder.path()); });
    if (stateHome.isEmpty())
        GTEST_SKIP() << skip;
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome));
    const auto restore = qScopeGuard([] { qunsetenv("XDG_STATE_HOME"); });
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const auto closeDescriptor = qScopeGuard([&] { ::close(descriptor); });

    OldContentsCopy copy;
    EXPECT_FALSE(copy.take(descriptor, path));
    EXPECT_FALSE(copy.taken());
    EXPECT_TRUE(copy.errorString.contains(QStringLiteral("no safety copy"))) << copy.errorString.toStdString();
    EXPECT_TRUE(copy.errorString.contains(GetParam().reason)) << copy.errorString.toStdString();
    // A refusal leaves nothing behind: the memory folder stays empty and the file keeps its old
    // contents.
    EXPECT_EQ(filesIn(memory.path()), QStringList());
    EXPECT_EQ(contents(path), oldContents);
}

QString systemText(int error)
{
    // The C library's message for an error number, so a case can expect it inside the reason.
    return QString::fromLocal8Bit(std::strerror(error));
}

// Worked example, "ImmutableFolderAboveIt": the state folder would be disk/locked/state. Because
// locked cannot be changed, creating it is expected to fail with EPERM, whose system text is the
// expected reason.
const NoCopyCase noCopyCases[] = {
    {"StateFolderInMemory", [](const QString &, const QString &memory, std::string *) { return memory; },
     QStringLiteral("kept in memory only")},
    {"AFileAboveTheStateFolder",
     [](const QString &disk, const QString &, std::string *) { return disk + QStringLiteral("/plain/state"); },
     QStringLiteral("/plain is not a folder")},
    {"ImmutableFolderAboveIt",
     [](const QString &disk, const QString &, std::string *skip) {
         const QString locked = disk + QStringLiteral("/locked");
         // If the folder cannot be made or locked, the case is skipped, with the cause in skip.
         if (!QDir().mkdir(locked) || !setImmutable(locked, true)) {
             *skip = "no folder can be made immutable here: " + std::string(std::strerror(errno));
             return QString();
         }
         return locked + QStringLiteral("/state");
     },
     systemText(EPERM),
     [](const QString &disk) { setImmutable(disk + QStringLiteral("/locked"), false); }},
    {"ReadOnlyFileSystem",
     [](const QString &disk, const QString &, std::string *skip) {
         const QByteArray readOnly = QFile::encodeName(disk + QStringLiteral("/readonly"));
         // Binding the folder onto itself makes it a mount point that can then be remounted
         // read-only; if either step fails, the case is skipped.
         if (::mkdir(readOnly.constData(), 0700) != 0
             || ::mount(readOnly.constData(), readOnly.constData(), nullptr, MS_BIND, nullptr) != 0) {
             *skip = "cannot mount a folder here: " + std::string(std::strerror(errno));
             return QString();
         }
         // The bind is already in place if this remount fails, so the case's undo still detaches
         // it.
         if (::mount(nullptr, readOnly.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
             *skip = "cannot make a mount read-only here: " + std::string(std::strerror(errno));
             return QString();
         }
         return disk + QStringLiteral("/readonly/state");
     },
     systemText(EROFS),
     [](const QString &disk) { ::umount2(QFile::encodeName(disk + QStringLiteral("/readonly")).constData(), MNT_DETACH); }},
};

INSTANTIATE_TEST_SUITE_P(Places, NoDurableCopy, testing::ValuesIn(noCopyCases), CaseLabel());

} // namespace
