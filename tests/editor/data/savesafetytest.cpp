#include "attribute.h"
#include "caselabel.h"
#include "file.h"
#include "filebytes.h"
#include "filesbelow.h"
#include "group.h"
#include "hdf5descriptorfile.h"
#include "hdf5lock.h"
#include "hdf5mutex.h"
#include "matfilecheck.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matfixtures.h"
#include "matvariablestream.h"
#include "memorylimitedgroup.h"
#include "qtprinters.h"
#include "replacingfilewrite.h"
#include "savefiles.h"
#include "statefoldersetting.h"
#include "treedump.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <hdf5.h>
#include <matio.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

// Saves must never cost the user the file they had: a save that cannot be
// completed fails with a reason and leaves the old file as it was.

namespace {

// Larger than the full file systems below can take.
constexpr int largeCount = 512 * 1024;
constexpr int wideCount = 20000;
constexpr qint64 smallFileSystemBytes = 1024 * 1024;
// What a file may grow past the old file under a limit on the size of files:
// room for the small variables, not for the large one.
constexpr qint64 fileSizeMargin = 64 * 1024;
// The user that the tests become where they run as the superuser.
constexpr uid_t unprivilegedUser = 65534;
// A name this many bytes long leaves a few to spare below the longest a name may be.
constexpr int nearLongestName = 241;
// Saves while a link is swapped in, and checks while the file is cut: enough
// that the other program's step falls inside the save's or check's window.
constexpr int swapAttempts = 300;
constexpr int cutChecks = 200;

struct WriterKind
{
    std::string label;
    QString suffix;
    std::function<std::unique_ptr<FileWriter>(Object *, const QString &)> make;
    std::function<FileReader *(const QString &)> reader;
};

const WriterKind writerKinds[] = {
    {"Vrx", QStringLiteral(".vrx"),
     [](Object *root, const QString &path) { return std::make_unique<VrxFileWriter>(root, path); },
     [](const QString &path) -> FileReader * { return new VrxFileReader(path); }},
    {"Mat", QStringLiteral(".mat"),
     [](Object *root, const QString &path) { return std::make_unique<MatFileWriter>(root, path, MAT_FT_MAT5); },
     [](const QString &path) -> FileReader * { return new MatFileReader(path); }},
};

std::unique_ptr<File> smallTree(double value)
{
    auto root = std::make_unique<File>();
    addDataset(root.get(), QStringLiteral("x"), Dataset::Float64, {2, 2}, {value, 2, 3, 4});
    auto *group = new Group(QStringLiteral("g"));
    group->addChild(new Attribute(QStringLiteral("note"), QStringLiteral("kept")));
    root->addChild(group);
    return root;
}

// A tree whose values need more room than the small file systems have,
// after a few small variables that fit.
std::unique_ptr<File> largeTree()
{
    std::unique_ptr<File> root = smallTree(9);
    QVector<double> values(largeCount);
    for (int i = 0; i < largeCount; ++i)
        values[i] = i;
    addDataset(root.get(), QStringLiteral("y"), Dataset::Float64, {largeCount}, values);
    addDataset(root.get(), QStringLiteral("z"), Dataset::Int32, {3}, {1, 2, 3});
    return root;
}

// A tree as wide as a long CSV makes it: one group of many small datasets,
// which a MAT file holds as one variable of many fields. Nothing follows it,
// so only the fields inside it can show that the file was cut.
std::unique_ptr<File> wideTree()
{
    auto root = std::make_unique<File>();
    auto *group = new Group(QStringLiteral("columns"));
    for (int i = 0; i < wideCount; ++i) {
        const QString name = QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0'));
        addDataset(group, name, Dataset::Float64, {3}, {1.0 * i, 2, 3});
    }
    root->addChild(group);
    return root;
}

struct LargeTree
{
    std::string label;
    std::function<std::unique_ptr<File>()> make;
};

const LargeTree largeTrees[] = {
    {"OneLargeDataset", largeTree},
    {"ManySmallDatasets", wideTree},
};

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The tree read back from `path`, or a text saying why there is none.
QString readBack(const WriterKind &kind, const QString &path)
{
    std::unique_ptr<FileReader> reader(kind.reader(path));
    if (!reader->read())
        return QStringLiteral("<unreadable>");
    std::unique_ptr<File> root(reader->root);
    return dumpTree(root.get());
}

// The bytes of disk that the file open as `descriptor` holds.
qint64 blocksHeld(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_blocks) * 512 : -1;
}

// Runs `body` in a child process and gives its exit code, or 128 + the signal
// that ended it. The child shuts the HDF5 library down before it leaves, as a
// program does at exit, so that a file the library still thinks open shows.
int inChild(const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int code = body();
        H5close();
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs `body` in a child whose files may not grow past `limit` bytes.
int inChildWithFileSizeLimit(qint64 limit, const std::function<int()> &body)
{
    return inChild([&] {
        // The limit makes writes fail with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize = {rlim_t(limit), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return 20;
        return body();
    });
}

class SaveSafetyTest : public testing::TestWithParam<WriterKind>
{
protected:
    QString target(const QString &folderPath) const { return folderPath + QStringLiteral("/data") + GetParam().suffix; }

    bool save(const File *tree, const QString &path, QString *error = nullptr) const
    {
        std::unique_ptr<FileWriter> writer = GetParam().make(const_cast<File *>(tree), path);
        const bool saved = writer->write();
        if (error)
            *error = writer->errorString;
        return saved;
    }

    QTemporaryDir folder;
};

// A file system that is full, either a small one mounted for the test or,
// where the test may not mount one, a limit on the size of files.
enum class FullDisk { SmallFileSystem, FileSizeLimit };

struct FullDiskCase
{
    std::string label;
    WriterKind kind;
    FullDisk full;
    LargeTree tree;
};

class SaveOntoAFullDisk : public testing::TestWithParam<FullDiskCase>
{
protected:
    void TearDown() override
    {
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }

    bool save(const File *tree, const QString &path, QString *error) const
    {
        std::unique_ptr<FileWriter> writer = GetParam().kind.make(const_cast<File *>(tree), path);
        const bool saved = writer->write();
        *error = writer->errorString;
        return saved;
    }

    QTemporaryDir folder;
    QString mountPoint = folder.filePath(QStringLiteral("small"));
    bool mounted = false;
};

// What the child reports: 0 when the save failed with a reason and the old
// file is whole, otherwise which of these went wrong.
enum ChildOutcome { FailedSafely = 0, SavedAnyway = 10, NoReason = 11, OldFileChanged = 12, MutexHeld = 13 };

TEST_P(SaveOntoAFullDisk, FailsWithTheReasonAndKeepsTheOldFile)
{
    const FullDiskCase &row = GetParam();
    QString folderPath = folder.path();
    if (row.full == FullDisk::SmallFileSystem) {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("small")));
        const QByteArray options = "size=" + QByteArray::number(smallFileSystemBytes);
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, options.constData()) != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted = true;
        folderPath = mountPoint;
    }
    const QString path = folderPath + QStringLiteral("/data") + row.kind.suffix;
    const std::unique_ptr<File> old = smallTree(1);
    QString error;
    ASSERT_TRUE(save(old.get(), path, &error)) << error.toStdString();
    const QByteArray before = contents(path);
    const std::unique_ptr<File> large = row.tree.make();

    // The reason is the failing write's, whichever library wrote.
    const QString cause = QString::fromLocal8Bit(std::strerror(row.full == FullDisk::SmallFileSystem ? ENOSPC : EFBIG));
    const auto attempt = [&] {
        QString reason;
        if (save(large.get(), path, &reason))
            return int(SavedAnyway);
        if (!reason.contains(path) || !reason.contains(cause)) {
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            return int(NoReason);
        }
        if (contents(path) != before)
            return int(OldFileChanged);
        if (!hdf5Mutex.tryLock())
            return int(MutexHeld);
        hdf5Mutex.unlock();
        return int(FailedSafely);
    };
    if (row.full == FullDisk::SmallFileSystem) {
        // The whole program goes on: the next save of a tree that fits succeeds.
        EXPECT_EQ(inChild(attempt), FailedSafely);
        EXPECT_EQ(attempt(), FailedSafely);
        EXPECT_TRUE(save(smallTree(5).get(), path, &error)) << error.toStdString();
        EXPECT_EQ(readBack(row.kind, path), dumpTree(smallTree(5).get()));
    } else {
        EXPECT_EQ(inChildWithFileSizeLimit(before.size() + fileSizeMargin, attempt), FailedSafely);
        EXPECT_EQ(contents(path), before);
    }
    EXPECT_EQ(folderEntries(folderPath), QStringList{QFileInfo(path).fileName()});
}

std::vector<FullDiskCase> fullDiskCases()
{
    std::vector<FullDiskCase> cases;
    for (const WriterKind &kind : writerKinds) {
        for (const LargeTree &tree : largeTrees) {
            cases.push_back({kind.label + "_SmallFileSystem_" + tree.label, kind, FullDisk::SmallFileSystem, tree});
            cases.push_back({kind.label + "_FileSizeLimit_" + tree.label, kind, FullDisk::FileSizeLimit, tree});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveOntoAFullDisk, testing::ValuesIn(fullDiskCases()), CaseLabel());

TEST_P(SaveSafetyTest, AReadOnlyFileIsNotOverwritten)
{
    const QString path = target(folder.path());
    ASSERT_TRUE(save(smallTree(1).get(), path));
    const QByteArray before = contents(path);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);

    QString error;
    EXPECT_FALSE(save(smallTree(2).get(), path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("read-only"))) << error.toStdString();
    EXPECT_EQ(contents(path), before);
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QFileInfo(path).fileName()});
}

TEST_P(SaveSafetyTest, ALinkIsFollowedAndKeptAndTheFileKeepsItsModeAndGroup)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("real")));
    const QString real = target(folder.filePath(QStringLiteral("real")));
    ASSERT_TRUE(save(smallTree(1).get(), real));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    // Another group than the one a new file gets, where the test may set one.
    const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
    ASSERT_EQ(::chown(QFile::encodeName(real).constData(), uid_t(-1), group), 0);
    const QString link = target(folder.path());
    ASSERT_TRUE(QFile::link(QStringLiteral("real/data") + GetParam().suffix, link));

    QString error;
    ASSERT_TRUE(save(smallTree(2).get(), link, &error)) << error.toStdString();

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(real).absoluteFilePath());
    EXPECT_EQ(readBack(GetParam(), real), dumpTree(smallTree(2).get()));
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(folderEntries(folder.filePath(QStringLiteral("real"))), QStringList{QFileInfo(real).fileName()});
}

TEST_P(SaveSafetyTest, TheTemporaryOfAKilledSaveIsRemovedByTheNextSave)
{
    const QString path = target(folder.path());
    const QString name = QFileInfo(path).fileName();
    const QString stale = folder.filePath(temporaryPrefix(name) + QStringLiteral("Ab3xYz"));
    const QString running = folder.filePath(temporaryPrefix(name) + QStringLiteral("Run123"));
    const QString otherFile = folder.filePath(temporaryPrefix(QStringLiteral("other.vrx"))
                                              + QStringLiteral("Ab3xYz"));
    const QString lookAlike = folder.filePath(temporaryPrefix(name) + QStringLiteral("notes"));
    for (const QString &file : {stale, running, otherFile, lookAlike}) {
        QFile created(file);
        ASSERT_TRUE(created.open(QIODevice::WriteOnly));
        created.write("half a file");
    }
    // A save still at work holds a lock on its temporary file.
    const int held = ::open(QFile::encodeName(running).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);

    QString error;
    EXPECT_TRUE(save(smallTree(1).get(), path, &error)) << error.toStdString();
    ::close(held);

    QStringList expected = {name, QFileInfo(running).fileName(), QFileInfo(otherFile).fileName(),
                            QFileInfo(lookAlike).fileName()};
    expected.sort();
    QStringList found = folderEntries(folder.path());
    found.sort();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(readBack(GetParam(), path), dumpTree(smallTree(1).get()));
}

TEST_P(SaveSafetyTest, EveryHardLinkSeesTheNewContents)
{
    const QTemporaryDir state;
    const StateFolderSetting stateSetting(state.path());
    const QString path = target(folder.path());
    const QString otherName = folder.filePath(QStringLiteral("other") + GetParam().suffix);
    ASSERT_TRUE(save(smallTree(1).get(), path));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    QString error;
    ASSERT_TRUE(save(smallTree(2).get(), otherName, &error)) << error.toStdString();

    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(readBack(GetParam(), path), dumpTree(smallTree(2).get()));
    EXPECT_EQ(readBack(GetParam(), otherName), dumpTree(smallTree(2).get()));
    QStringList expected = {QFileInfo(path).fileName(), QFileInfo(otherName).fileName()};
    expected.sort();
    QStringList found = folderEntries(folder.path());
    found.sort();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(filesBelow(state.path()), QStringList()) << "the copy of the old contents stays behind";
}

TEST_P(SaveSafetyTest, AFailedSaveOfAHardLinkedFileLeavesEveryNameTheOldContents)
{
    const QTemporaryDir state;
    const StateFolderSetting stateSetting(state.path());
    const QString path = target(folder.path());
    const QString otherName = folder.filePath(QStringLiteral("other") + GetParam().suffix);
    ASSERT_TRUE(save(smallTree(1).get(), path));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);
    const QByteArray before = contents(path);

    const std::unique_ptr<File> large = largeTree();
    EXPECT_EQ(inChildWithFileSizeLimit(before.size() + fileSizeMargin,
                                       [&] { return save(large.get(), path) ? 1 : 0; }),
              0);

    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(contents(otherName), before);
    EXPECT_EQ(filesBelow(state.path()), QStringList()) << "the copy of the old contents stays behind";
}

TEST_P(SaveSafetyTest, AFileWhoseNameIsNearTheLongestIsSavedAgainWhetherOrNotItIsHardLinked)
{
    const QTemporaryDir state;
    const StateFolderSetting stateSetting(state.path());
    const QString name = QString(nearLongestName - GetParam().suffix.size(), QLatin1Char('n')) + GetParam().suffix;
    const QString path = folder.filePath(name);
    QString error;
    ASSERT_TRUE(save(smallTree(1).get(), path, &error)) << error.toStdString();

    EXPECT_TRUE(save(smallTree(2).get(), path, &error)) << error.toStdString();
    EXPECT_EQ(readBack(GetParam(), path), dumpTree(smallTree(2).get()));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder.filePath("other")).constData()), 0);
    EXPECT_TRUE(save(smallTree(3).get(), path, &error)) << error.toStdString();
    EXPECT_EQ(readBack(GetParam(), folder.filePath("other")), dumpTree(smallTree(3).get()));

    QStringList expected = {name, QStringLiteral("other")};
    expected.sort();
    QStringList found = folderEntries(folder.path());
    found.sort();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(filesBelow(state.path()), QStringList());
}

// Another program swaps a link to a read-only file in for the file while it
// is saved in place, again and again: the save never writes through the link.
TEST_P(SaveSafetyTest, ALinkSwappedInDuringASaveInPlaceIsNotWrittenThrough)
{
    const QString path = target(folder.path());
    ASSERT_TRUE(save(smallTree(1).get(), path));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder.filePath("other")).constData()), 0);
    const QString victim = folder.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(save(smallTree(9).get(), victim));
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0444), 0);
    const QByteArray victimBytes = contents(victim);
    const QString swap = folder.filePath(QStringLiteral("swap"));
    ASSERT_TRUE(QFile::link(victim, swap));

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(swap).constData(),
                        RENAME_EXCHANGE);
    });
    const std::unique_ptr<File> tree = smallTree(2);
    for (int attempt = 0; attempt < swapAttempts && contents(victim) == victimBytes; ++attempt)
        save(tree.get(), path);
    stop = true;
    swapper.join();

    EXPECT_TRUE(contents(victim) == victimBytes) << "the save wrote the file the link leads to";
}

// A library that creates the file it writes in place leaves it its blocks
// until the save is committed, so that the old contents always fit back when
// the save fails.
TEST_P(SaveSafetyTest, CreatingTheFileToWriteInPlaceKeepsItsBlocks)
{
    const QString path = target(folder.path());
    ASSERT_TRUE(save(largeTree().get(), path));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder.filePath("other")).constData()), 0);
    const QByteArray before = contents(path);
    const QTemporaryDir state;
    const StateFolderSetting stateSetting(state.path());
    {
        ReplacingFileWrite write(path);
        ASSERT_TRUE(write.open()) << write.errorString.toStdString();
        ASSERT_TRUE(write.inPlace());
        if (GetParam().suffix == QStringLiteral(".vrx")) {
            Hdf5Lock lock;
            int writeError = 0;
            haddr_t writtenEnd = 0;
            const hid_t access =
                descriptorFileAccess(write.descriptor(), write.writeback(), &writeError, &writtenEnd);
            ASSERT_GE(access, 0);
            const hid_t file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
            H5Pclose(access);
            ASSERT_GE(file, 0);
            EXPECT_GE(blocksHeld(path), before.size());
            H5Fclose(file);
        } else {
            MatVariableStream stream(path, write.descriptor(), MAT_FT_MAT5);
            ASSERT_TRUE(stream.open()) << stream.errorString.toStdString();
            EXPECT_GE(blocksHeld(path), before.size());
            ASSERT_TRUE(stream.finish()) << stream.errorString.toStdString();
        }
        // Written, not yet committed: the old contents still fit back.
        EXPECT_GE(blocksHeld(path), before.size());
    }
    EXPECT_TRUE(contents(path) == before) << "the old contents were not put back";
}

// A save in place that fails while its new contents are staged, before the
// file took any of them, leaves the file as it was: not even written back
// from its copy, which would give it a new time.
TEST_P(SaveSafetyTest, AStageThatFailsLeavesTheFileUntouched)
{
    const QTemporaryDir state;
    const StateFolderSetting stateSetting(state.path());
    const QString path = target(folder.path());
    const QByteArray encodedPath = QFile::encodeName(path);
    ASSERT_TRUE(save(smallTree(1).get(), path));
    ASSERT_EQ(::link(encodedPath.constData(), QFile::encodeName(folder.filePath("other")).constData()), 0);
    // An hour back, so that a write within the clock's last tick shows too.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, encodedPath.constData(), times, 0), 0);
    struct stat before;
    ASSERT_EQ(::stat(encodedPath.constData(), &before), 0);
    const QByteArray bytes = contents(path);

    const std::unique_ptr<File> large = largeTree();
    EXPECT_EQ(inChildWithFileSizeLimit(bytes.size() + fileSizeMargin, [&] { return save(large.get(), path) ? 1 : 0; }),
              0);

    struct stat after;
    ASSERT_EQ(::stat(encodedPath.constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "the file was written";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the file was written";
    EXPECT_TRUE(contents(path) == bytes);
    EXPECT_EQ(filesBelow(state.path()), QStringList()) << "the copy of the old contents stays behind";
}

// Another program cuts a MAT file while the writer checks it: the check finds
// it wrong, and the program goes on.
TEST(MatFileCheck, AFileCutDuringTheCheckFailsTheCheckAndEndsNoProgram)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("wide.mat"));
    const std::unique_ptr<File> tree = wideTree();
    MatFileWriter writer(tree.get(), path, MAT_FT_MAT5);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    const QByteArray bytes = contents(path);
    QList<const Object *> variables;
    for (const Object *child : tree->objects())
        variables.append(child);

    constexpr int noCheckFailed = 3;
    const int outcome = inChild([&] {
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (descriptor < 0)
            return 2;
        std::atomic<bool> stop{false};
        std::thread cutter([&] {
            while (!stop) {
                if (::ftruncate(descriptor, 0) != 0 || ::pwrite(descriptor, bytes.constData(), size_t(bytes.size()), 0) < 0)
                    return;
            }
        });
        int failedChecks = 0;
        for (int check = 0; check < cutChecks; ++check) {
            QString problem;
            if (!checkWrittenMatFile(descriptor, bytes.size(), MAT_FT_MAT5, variables, problem))
                ++failedChecks;
        }
        stop = true;
        cutter.join();
        return failedChecks > 0 ? 0 : noCheckFailed;
    });
    // A sanitizer that catches the signal ends the child with 1.
    EXPECT_EQ(outcome, 0) << (outcome == noCheckFailed ? std::string("no check failed")
                                                        : "ended by a signal: " + std::to_string(outcome));
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveSafetyTest, testing::ValuesIn(writerKinds), CaseLabel());

// Whether a save in place can keep a durable copy of the old contents: the
// folder takes no new file, so it goes to the user's state folder.
enum class CopyPlace { StateFolder, Nowhere };

struct InPlaceCase
{
    std::string label;
    WriterKind kind;
    CopyPlace copyPlace;
    // Whether the new contents grow past a limit on the size of files.
    bool pastTheLimit;
    bool saved;
};

// A user may write a file in a folder they may not write: it is saved in
// place, and a save that fails there puts the old contents back.
class SaveInPlace : public testing::TestWithParam<InPlaceCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("closed")));
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("state")));
        // A file where the state folder would have to be made.
        QFile blocker(folder.filePath(QStringLiteral("plain")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        if (superuser) {
            // The folders stay the superuser's; the file and the state folder become the other user's.
            ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
            ASSERT_EQ(::chown(QFile::encodeName(state).constData(), user, user), 0);
        }
    }

    void TearDown() override { ::chmod(QFile::encodeName(inner).constData(), 0755); }

    bool save(const File *tree, QString *error) const
    {
        std::unique_ptr<FileWriter> writer = GetParam().kind.make(const_cast<File *>(tree), path);
        const bool saved = writer->write();
        *error = writer->errorString;
        return saved;
    }

    // Runs `body` in a child as the user who owns the file but not the folder.
    int asFileOwner(const std::function<int()> &body) const
    {
        const InPlaceCase &row = GetParam();
        const auto child = [&] {
            if (superuser && (::setgid(user) != 0 || ::setuid(user) != 0))
                return 30;
            qputenv("XDG_STATE_HOME", QFile::encodeName(row.copyPlace == CopyPlace::StateFolder
                                                            ? state
                                                            : folder.filePath(QStringLiteral("plain/state"))));
            return body();
        };
        return row.pastTheLimit ? inChildWithFileSizeLimit(contents(path).size() + fileSizeMargin, child)
                                : inChild(child);
    }

    const bool superuser = ::geteuid() == 0;
    const uid_t user = superuser ? unprivilegedUser : ::geteuid();
    QTemporaryDir folder;
    const QString inner = folder.filePath(QStringLiteral("closed"));
    const QString state = folder.filePath(QStringLiteral("state"));
    const QString path = inner + QStringLiteral("/data") + GetParam().kind.suffix;
};

// What the child reports.
enum InPlaceOutcome { Saved = 0, NotSaved = 1, NotSavedWithoutAReason = 2 };

TEST_P(SaveInPlace, SavesOrPutsTheOldContentsBack)
{
    const InPlaceCase &row = GetParam();
    {
        const std::unique_ptr<File> old = smallTree(1);
        std::unique_ptr<FileWriter> writer = row.kind.make(old.get(), path);
        ASSERT_TRUE(writer->write()) << writer->errorString.toStdString();
    }
    if (superuser) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user, user), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(inner).constData(), 0555), 0);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const QByteArray oldContents = contents(path);

    const std::unique_ptr<File> tree = row.pastTheLimit ? largeTree() : smallTree(3);
    const int outcome = asFileOwner([&] {
        QString error;
        if (save(tree.get(), &error))
            return int(Saved);
        return error.contains(path) ? int(NotSaved) : int(NotSavedWithoutAReason);
    });

    EXPECT_EQ(outcome, row.saved ? Saved : NotSaved);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (row.saved) {
        EXPECT_EQ(readBack(row.kind, path), dumpTree(tree.get()));
    } else {
        EXPECT_TRUE(contents(path) == oldContents) << "the old contents are lost";
    }
    EXPECT_EQ(folderEntries(inner), QStringList{QFileInfo(path).fileName()});
    EXPECT_EQ(filesBelow(state), QStringList()) << "the copy of the old contents stays behind";
}

std::vector<InPlaceCase> inPlaceCases()
{
    std::vector<InPlaceCase> cases;
    for (const WriterKind &kind : writerKinds) {
        cases.push_back({kind.label + "_Saved", kind, CopyPlace::StateFolder, false, true});
        cases.push_back({kind.label + "_PutBackFromTheStateFolder", kind, CopyPlace::StateFolder, true, false});
        cases.push_back({kind.label + "_RefusedWithoutACopy", kind, CopyPlace::Nowhere, false, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveInPlace, testing::ValuesIn(inPlaceCases()), CaseLabel());

// The values of the document saved under a memory limit: large enough that
// the limit holds it but not a second copy of it beside it.
constexpr qint64 limitedDocumentBytes = qint64(128) << 20;

enum class StageRoom { OnDisk, Nowhere };

struct MemoryLimitCase
{
    std::string label;
    WriterKind kind;
    StageRoom room;
};

// A save in place in a memory control group that holds the document but
// not its new contents beside it never ends the program: the new contents
// wait on disk, beside the copy of the old ones; where there is no room
// there either, the save is refused with the reason and Save As advised,
// and the file keeps its old contents.
class SaveUnderAMemoryLimit : public testing::TestWithParam<MemoryLimitCase>
{
protected:
    void TearDown() override
    {
        if (mounted)
            ::umount2(QFile::encodeName(place.path()).constData(), MNT_DETACH);
    }

    // On disk, where the stage beside the copy may go: the build folder.
    QTemporaryDir place{QDir::current().filePath(QStringLiteral("memory-limit-XXXXXX"))};
    bool mounted = false;
};

// What the child reports.
enum LimitOutcome {
    SavedUnderTheLimit = 0,
    RefusedWithTheReason = 1,
    FailedWithoutTheReason = 2,
    NotInTheGroup = 3,
    NotLimited = 4
};

TEST_P(SaveUnderAMemoryLimit, NeverEndsTheProgram)
{
    const MemoryLimitCase &row = GetParam();
    const MemoryLimitedGroup group;
    if (!group.unavailable().isEmpty())
        GTEST_SKIP() << "no memory control group can be made here: " << group.unavailable().toStdString();
    ASSERT_TRUE(place.isValid());
    if (row.room == StageRoom::Nowhere) {
        const QByteArray options = "size=" + QByteArray::number(smallFileSystemBytes);
        if (::mount("tmpfs", QFile::encodeName(place.path()).constData(), "tmpfs", 0, options.constData()) != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted = true;
    } else {
        struct statfs system;
        ASSERT_EQ(::statfs(QFile::encodeName(place.path()).constData(), &system), 0);
        if (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC)
            GTEST_SKIP() << "the build folder is kept in memory: no stage beside the copy can be on disk";
    }
    const QString state = place.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    const QString path = place.filePath(QStringLiteral("data") + row.kind.suffix);
    const QString otherName = place.filePath(QStringLiteral("other") + row.kind.suffix);
    {
        const std::unique_ptr<File> old = smallTree(1);
        std::unique_ptr<FileWriter> writer = row.kind.make(old.get(), path);
        ASSERT_TRUE(writer->write()) << writer->errorString.toStdString();
    }
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(otherName).constData()), 0);
    const QByteArray oldContents = contents(path);

    const int outcome = inChild([&] {
        if (!group.join())
            return int(NotInTheGroup);
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        // Made in the group, so that the group holds it. Never freed: the
        // child ends with the save, and the sanitizer's freeing would touch
        // pages that it shares with the parent, for the group to pay.
        File *tree = smallTree(2).release();
        auto *values = new Dataset(QStringLiteral("large"), Dataset::Float64, {int(limitedDocumentBytes / 8)});
        for (qint64 i = 0; i < limitedDocumentBytes / 8; ++i)
            reinterpret_cast<double *>(values->data.data())[i] = double(i);
        tree->addChild(values);
        if (!group.limitTo(group.usage() + limitedDocumentBytes / 2))
            return int(NotLimited);
        std::unique_ptr<FileWriter> writer = row.kind.make(tree, path);
        if (writer->write())
            return int(SavedUnderTheLimit);
        const bool reasoned = writer->saveAsAdvised && writer->errorString.contains(path);
        if (!reasoned)
            std::fprintf(stderr, "%s\n", qPrintable(writer->errorString));
        return int(reasoned ? RefusedWithTheReason : FailedWithoutTheReason);
    });

    ASSERT_NE(outcome, 128 + SIGKILL) << "the save in place ended the program";
    EXPECT_EQ(outcome, row.room == StageRoom::OnDisk ? SavedUnderTheLimit : RefusedWithTheReason);
    if (row.room == StageRoom::Nowhere) {
        EXPECT_TRUE(contents(path) == oldContents) << "the old contents are lost";
    } else {
        std::unique_ptr<FileReader> reader(row.kind.reader(otherName));
        ASSERT_TRUE(reader->read());
        std::unique_ptr<File> root(reader->root);
        const auto *values = qobject_cast<Dataset *>(root->findObject(QStringLiteral("/large")));
        ASSERT_TRUE(values);
        EXPECT_EQ(values->data.size(), limitedDocumentBytes);
    }
    EXPECT_EQ(filesBelow(state), QStringList()) << "the copy of the old contents stays behind";
}

std::vector<MemoryLimitCase> memoryLimitCases()
{
    std::vector<MemoryLimitCase> cases;
    for (const WriterKind &kind : writerKinds) {
        cases.push_back({kind.label + "_StagedOnDisk", kind, StageRoom::OnDisk});
        cases.push_back({kind.label + "_RefusedWithoutRoom", kind, StageRoom::Nowhere});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveUnderAMemoryLimit, testing::ValuesIn(memoryLimitCases()), CaseLabel());

} // namespace
