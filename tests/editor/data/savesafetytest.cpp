#include "attribute.h"
#include "caselabel.h"
#include "file.h"
#include "group.h"
#include "hdf5mutex.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matfixtures.h"
#include "qtprinters.h"
#include "replacingfilewrite.h"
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

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

// Saves must never cost the user the file they had: a save that cannot be
// completed fails with a reason and leaves the old file as it was.

namespace {

// Larger than the full file systems below can take.
constexpr int largeCount = 512 * 1024;
constexpr int wideCount = 20000;
constexpr qint64 smallFileSystemBytes = 1024 * 1024;
// The user that the tests become where they run as the superuser.
constexpr uid_t unprivilegedUser = 65534;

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

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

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

    const auto attempt = [&] {
        QString reason;
        if (save(large.get(), path, &reason))
            return int(SavedAnyway);
        if (!reason.contains(path))
            return int(NoReason);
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
        EXPECT_EQ(inChild([&] {
                      // The limit makes writes fail with EFBIG instead of ending the process.
                      std::signal(SIGXFSZ, SIG_IGN);
                      const rlimit limit = {rlim_t(before.size()) + 64 * 1024, RLIM_INFINITY};
                      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                          return 20;
                      return attempt();
                  }),
                  FailedSafely);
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
    const QString stale = folder.filePath(ReplacingFileWrite::temporaryPrefix(name) + QStringLiteral("Ab3xYz"));
    const QString running = folder.filePath(ReplacingFileWrite::temporaryPrefix(name) + QStringLiteral("Run123"));
    const QString otherFile = folder.filePath(ReplacingFileWrite::temporaryPrefix(QStringLiteral("other.vrx"))
                                              + QStringLiteral("Ab3xYz"));
    const QString lookAlike = folder.filePath(ReplacingFileWrite::temporaryPrefix(name) + QStringLiteral("notes"));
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

// A user may write a file in a folder they may not write: it is saved in place.
TEST_P(SaveSafetyTest, AWritableFileInAFolderThatIsNotIsSavedInPlace)
{
    const QString inner = folder.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("closed")));
    const QString path = target(inner);
    ASSERT_TRUE(save(smallTree(1).get(), path));
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        // The folders stay the superuser's; the file becomes the other user's.
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), unprivilegedUser, unprivilegedUser), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(inner).constData(), 0555), 0);

    const std::unique_ptr<File> tree = smallTree(3);
    const int outcome = inChild([&] {
        if (superuser && (::setgid(unprivilegedUser) != 0 || ::setuid(unprivilegedUser) != 0))
            return 20;
        QString error;
        return save(tree.get(), path, &error) ? 0 : 21;
    });
    ::chmod(QFile::encodeName(inner).constData(), 0755);
    EXPECT_EQ(outcome, 0);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readBack(GetParam(), path), dumpTree(tree.get()));
    EXPECT_EQ(folderEntries(inner), QStringList{QFileInfo(path).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveSafetyTest, testing::ValuesIn(writerKinds), CaseLabel());

} // namespace
