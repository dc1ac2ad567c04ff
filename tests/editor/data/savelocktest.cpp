#include "caselabel.h"
#include "dataset.h"
#include "failingcalls.h"
#include "file.h"
#include "filebytes.h"
#include "forkedchild.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matfixtures.h"
#include "oldcontentscopy.h"
#include "systemtext.h"
#include "treedump.h"
#include "unfinishedsave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <matio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

// A save in place locks its file against other saves. What stands in the
// way of that lock is named truly, and a file system that keeps no such
// locks still saves and still offers what a killed save left.
namespace {

constexpr int childWaitMs = 60000;


std::unique_ptr<File> tree(double first)
{
    auto root = std::make_unique<File>();
    addDataset(root.get(), QStringLiteral("y"), Dataset::Float64, {4}, {first, first + 1, first + 2, first + 3});
    return root;
}

std::string saveError(const File *root, const QString &path)
{
    MatFileWriter writer(const_cast<File *>(root), path, MAT_FT_MAT5);
    return writer.write() ? std::string() : writer.errorString.toStdString();
}

QString readBack(const QString &path)
{
    MatFileReader reader(path);
    if (!reader.read())
        return QStringLiteral("<unreadable>");
    std::unique_ptr<File> root(reader.root);
    return dumpTree(root.get());
}

// Another process that holds a lock of `type` on the file at `path`, opened
// as a reader may open it, or a writer; the lock lasts as long as it does.
class LockHolder
{
public:
    LockHolder(const QString &path, short type)
    {
        const std::string ready = forkAndReadReport(
            [&](int report) {
                const int descriptor =
                    ::open(encoded(path).constData(), (type == F_RDLCK ? O_RDONLY : O_RDWR) | O_CLOEXEC);
                struct flock lock = {};
                lock.l_type = type;
                lock.l_whence = SEEK_SET;
                if (descriptor < 0 || ::fcntl(descriptor, F_OFD_SETLK, &lock) != 0)
                    ::_exit(1);
                if (::write(report, "held\n", 5) != 5)
                    ::_exit(2);
                ::pause();
                ::_exit(0);
            },
            childWaitMs, m_pid);
        holding = ready == "held";
    }
    ~LockHolder()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    bool holding = false;

private:
    pid_t m_pid = -1;
};

class SaveLock : public testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("XDG_STATE_HOME", encoded(state));
        MatFileWriter writer(oldTree.get(), path, MAT_FT_MAT5);
        ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
        // Another name makes every save of the file one in place.
        ASSERT_EQ(::link(encoded(path).constData(), encoded(link).constData()), 0);
        oldBytes = contents(path);
    }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    QTemporaryDir folder;
    const QString state = folder.filePath(QStringLiteral("state"));
    const QString path = folder.filePath(QStringLiteral("doc.mat"));
    const QString link = folder.filePath(QStringLiteral("link.mat"));
    const std::unique_ptr<File> oldTree = tree(1);
    const std::unique_ptr<File> newTree = tree(2);
    QByteArray oldBytes;
};

struct HolderCase
{
    std::string label;
    short type;
    // What the refusal of the save must say, and what it must not.
    QString named;
    QString notNamed;
};

const HolderCase holderCases[] = {
    {"Reader", F_RDLCK, QStringLiteral("read lock"), QStringLiteral("another save")},
    {"AnotherSave", F_WRLCK, QStringLiteral("another save"), QStringLiteral("read lock")},
};

class HeldFile : public SaveLock, public testing::WithParamInterface<HolderCase>
{
};

TEST_P(HeldFile, RefusesTheSaveAndThePutBackNamingTheHolderAndChangesNothing)
{
    const QString copy = leaveUnfinishedSave(path, "MATLAB 5.0 MAT-file, cut");
    const QByteArray cutBytes = contents(path);
    const LockHolder holder(link, GetParam().type);
    ASSERT_TRUE(holder.holding);

    const QString saveRefusal = QString::fromStdString(saveError(newTree.get(), path));
    EXPECT_TRUE(saveRefusal.contains(GetParam().named)) << saveRefusal.toStdString();
    EXPECT_FALSE(saveRefusal.contains(GetParam().notNamed)) << saveRefusal.toStdString();
    QString putBackRefusal;
    EXPECT_FALSE(OldContentsCopy::restore(path, &putBackRefusal));
    EXPECT_TRUE(putBackRefusal.contains(GetParam().named)) << putBackRefusal.toStdString();
    EXPECT_FALSE(putBackRefusal.contains(GetParam().notNamed)) << putBackRefusal.toStdString();
    EXPECT_EQ(contents(path), cutBytes);
    EXPECT_EQ(contents(copy), oldBytes);
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldFile, testing::ValuesIn(holderCases), CaseLabel());

struct UnlockableCase
{
    std::string label;
    int error;
};

const UnlockableCase unlockableCases[] = {
    {"Unsupported", EINVAL},
    {"NotOffered", EOPNOTSUPP},
    {"NoLocksAvailable", ENOLCK},
};

class FileSystemWithoutLocks : public SaveLock, public testing::WithParamInterface<UnlockableCase>
{
};

TEST_P(FileSystemWithoutLocks, SavesInPlaceAndOffersWhatAKilledSaveLeft)
{
    // What the child saw, on one line: the save's error, what the other
    // name holds after it, and whether the next open offers the copy.
    pid_t child = -1;
    const std::string report = forkAndReadReport(
        [&](int reportFd) {
            // Every attempt at a lock of an open file description fails, as
            // on a file system that keeps no such locks.
            if (!failSystemCalls({{SYS_fcntl, GetParam().error, false, F_OFD_SETLK}})) {
                (void)::write(reportFd, "no filter\n", 10);
                return;
            }
            const std::string error = saveError(newTree.get(), path);
            const std::string linkHolds = readBack(link) == dumpTree(newTree.get()) ? "new" : "old";
            const QString copy = leaveUnfinishedSave(link, "MATLAB 5.0 MAT-file, cut");
            const std::string offered = OldContentsCopy::settleUnfinishedSave(path) == copy ? "offered" : "not offered";
            const std::string line = "saved:" + error + "|" + linkHolds + "|" + offered + "\n";
            (void)::write(reportFd, line.data(), line.size());
            ::_exit(0);
        },
        childWaitMs, child);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    if (report == "no filter")
        GTEST_SKIP() << "no system call filter can be set here";
    EXPECT_EQ(report, "saved:|new|offered");
}

INSTANTIATE_TEST_SUITE_P(Errors, FileSystemWithoutLocks, testing::ValuesIn(unlockableCases), CaseLabel());

} // namespace
