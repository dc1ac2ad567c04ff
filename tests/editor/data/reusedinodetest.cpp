#include "caselabel.h"
#include "dataset.h"
#include "externalprogram.h"
#include "failingcalls.h"
#include "file.h"
#include "filebytes.h"
#include "fileidentity.h"
#include "filesbelow.h"
#include "forkedchild.h"
#include "matfilewriter.h"
#include "matfixtures.h"
#include "oldcontentscopy.h"
#include "systemtext.h"
#include "unfinishedsave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <matio.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <algorithm>
#include <memory>

// On a file system that keeps no birth times (ext4 with 128-byte inodes, as
// ext2 and ext3 and many network mounts), a file made after the cut one was
// removed may get its inode: the copy of the cut file's old contents is
// never offered to it, nor written into it.
namespace {

constexpr int imageMegabytes = 64;
// Attempts at a new file that gets the freed inode.
constexpr int reuseAttempts = 1000;
constexpr int childWaitMs = 60000;

std::unique_ptr<File> tree(double first)
{
    auto root = std::make_unique<File>();
    addDataset(root.get(), QStringLiteral("y"), Dataset::Float64, {4}, {first, first + 1, first + 2, first + 3});
    return root;
}

// The record a copy's entry had before records told files with the same
// inode apart: the file's key and the copy's name alone.
bool writeEarlierRecord(const QString &copy, const QString &file)
{
    const QString entry = QFileInfo(copy).absolutePath();
    const QByteArray text = "vrxeditor old contents 2\nfile " + encoded(QFileInfo(entry).fileName()) + "\ncopy "
        + encoded(QFileInfo(copy).fileName()) + "\npath " + encoded(file) + '\n';
    return writeFile(entry + QStringLiteral("/origin"), text);
}

struct RecordCase
{
    std::string label;
    // Whether the copy's record is rewritten as an earlier version wrote it.
    bool earlierRecord;
    // Whether the cut file itself, still there, is offered its copy.
    bool offeredToTheCutFile;
};

// Without a birth time an earlier record cannot show that a file is the cut
// one: it is kept, and offered to none.
const RecordCase recordCases[] = {
    {"RecordOfThisVersion", false, true},
    {"RecordOfAnEarlierVersion", true, false},
};

class ReusedInode : public testing::TestWithParam<RecordCase>
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root may mount a file system image";
        const QString image = folder.filePath(QStringLiteral("ext4.img"));
        QFile imageFile(image);
        ASSERT_TRUE(imageFile.open(QIODevice::WriteOnly) && imageFile.resize(qint64(imageMegabytes) << 20));
        imageFile.close();
        QByteArray output;
        QString errors;
        if (!runProgram(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                                      QStringLiteral("128"), image},
                        output, errors))
            GTEST_SKIP() << "cannot make an ext4 file system: " << errors.toStdString();
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        if (!runProgram(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint},
                        output, errors))
            GTEST_SKIP() << "cannot mount a file system image here: " << errors.toStdString();
        mounted = true;
        ASSERT_TRUE(QDir().mkpath(data));
        qputenv("XDG_STATE_HOME", encoded(state));
    }

    void TearDown() override
    {
        qunsetenv("XDG_STATE_HOME");
        if (mounted)
            ::umount2(encoded(mountPoint).constData(), MNT_DETACH);
    }

    QTemporaryDir folder;
    const QString mountPoint = folder.filePath(QStringLiteral("ext4"));
    const QString data = mountPoint + QStringLiteral("/data");
    const QString state = folder.filePath(QStringLiteral("state"));
    bool mounted = false;
};

TEST_P(ReusedInode, TheFileThatGetsTheInodeOfACutFileIsOfferedNothingAndNeverWrittenInto)
{
    const QString path = data + QStringLiteral("/doc.mat");
    const QString link = data + QStringLiteral("/link.mat");
    const std::unique_ptr<File> oldTree = tree(1);
    MatFileWriter writer(oldTree.get(), path, MAT_FT_MAT5);
    ASSERT_TRUE(writer.write()) << writer.errorString.toStdString();
    ASSERT_EQ(::link(encoded(path).constData(), encoded(link).constData()), 0);
    const QByteArray oldBytes = contents(path);
    ASSERT_EQ(FileIdentity::ofPath(path).bornNs, 0) << "the file system keeps birth times";

    const QString copy = leaveUnfinishedSave(path, "MATLAB 5.0 MAT-file, cut");
    ASSERT_FALSE(copy.isEmpty());
    if (GetParam().earlierRecord) {
        ASSERT_TRUE(writeEarlierRecord(copy, path));
    }
    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(link), GetParam().offeredToTheCutFile ? copy : QString());
    struct stat cut;
    ASSERT_EQ(::stat(encoded(path).constData(), &cut), 0);
    ASSERT_EQ(::unlink(encoded(path).constData()), 0);
    ASSERT_EQ(::unlink(encoded(link).constData()), 0);

    // Results of another run, open to all, in a new file that the file
    // system gives the freed inode.
    const QString reused = data + QStringLiteral("/results.mat");
    const QByteArray otherBytes = "MATLAB 5.0 MAT-file, the results of another run";
    bool inodeReused = false;
    for (int attempt = 0; attempt < reuseAttempts && !inodeReused; ++attempt) {
        const QString candidate = data + QStringLiteral("/candidate-%1").arg(attempt);
        ASSERT_TRUE(writeFile(candidate, otherBytes));
        ASSERT_EQ(::chmod(encoded(candidate).constData(), 0666), 0);
        struct stat made;
        ASSERT_EQ(::stat(encoded(candidate).constData(), &made), 0);
        inodeReused = made.st_ino == cut.st_ino;
        if (inodeReused) {
            ASSERT_EQ(::rename(encoded(candidate).constData(), encoded(reused).constData()), 0);
        }
    }
    ASSERT_TRUE(inodeReused) << "the file system gave the freed inode to no new file";

    EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(reused), QString()) << "offered the copy of another file";
    QString error;
    EXPECT_FALSE(OldContentsCopy::restore(reused, &error)) << "put the old contents of another file back";
    EXPECT_TRUE(contents(reused) == otherBytes) << "the other file was written into";
    const QStringList kept = filesBelow(state);
    EXPECT_TRUE(std::any_of(kept.cbegin(), kept.cend(), [&](const QString &file) { return contents(file) == oldBytes; }))
        << "the only copy of the removed file's old contents was thrown away";
}

INSTANTIATE_TEST_SUITE_P(Records, ReusedInode, testing::ValuesIn(recordCases), CaseLabel());

// Where the file system gives no handle and no generation either, what the
// file holds shows whether it is the one a save cut part-way: its owner, the
// new contents the save's mark recorded as far as the save got, and its old
// contents, which the copy keeps, beyond.
TEST_F(ReusedInode, WithoutHandlesOrGenerationsTheContentsTellTheCutFileFromTheOneThatGetsItsInode)
{
    const QString path = data + QStringLiteral("/doc.dat");
    const QString link = data + QStringLiteral("/link.dat");
    QByteArray oldBytes(256 * 1024, 'o');
    QByteArray newBytes(300 * 1024, 'n');
    for (int i = 0; i < oldBytes.size(); i += 1000)
        oldBytes[i] = char(i / 1000);
    ASSERT_TRUE(writeFile(path, oldBytes));
    ASSERT_EQ(::link(encoded(path).constData(), encoded(link).constData()), 0);
    const QString reused = data + QStringLiteral("/results.dat");
    const QByteArray otherBytes(300 * 1024, 'x');

    // What the child saw: the offer to the cut file, whether a new file got
    // its inode, the offer to that file, and whether a put-back wrote into it.
    pid_t child = -1;
    const std::string report = forkAndReadReport(
        [&](int reportFd) {
            const bool filtered = failSystemCalls({{SYS_name_to_handle_at, EOPNOTSUPP},
                                                   {SYS_ioctl, ENOTTY, false, std::uint32_t(FS_IOC_GETVERSION)}});
            std::string line = "no filter";
            if (filtered) {
                const int descriptor = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
                const int stage = ::memfd_create("new contents", MFD_CLOEXEC);
                QString copy;
                {
                    // Killed while the file took the new contents, a third of them.
                    OldContentsCopy killed;
                    const bool taken = descriptor >= 0 && stage >= 0 && killed.take(descriptor, path)
                        && ::pwrite(stage, newBytes.constData(), size_t(newBytes.size()), 0) == newBytes.size()
                        && killed.markWritten(stage, newBytes.size())
                        && ::pwrite(descriptor, newBytes.constData(), 100 * 1024, 0) == 100 * 1024;
                    copy = taken ? killed.path() : QString();
                }
                // The kill lets go of the save's lock.
                struct stat cut;
                const bool examined = ::fstat(descriptor, &cut) == 0;
                ::close(descriptor);
                const QString offered = copy.isEmpty() ? QString() : OldContentsCopy::settleUnfinishedSave(link);
                line = copy.isEmpty() ? "no copy" : offered == copy ? "offered" : "not offered";
                const bool removed = examined && ::unlink(encoded(path).constData()) == 0
                    && ::unlink(encoded(link).constData()) == 0;
                bool inodeReused = false;
                for (int attempt = 0; removed && !inodeReused && attempt < reuseAttempts; ++attempt) {
                    const QString candidate = data + QStringLiteral("/candidate-%1").arg(attempt);
                    struct stat made;
                    if (!writeFile(candidate, otherBytes) || ::stat(encoded(candidate).constData(), &made) != 0)
                        break;
                    inodeReused = made.st_ino == cut.st_ino
                        && ::rename(encoded(candidate).constData(), encoded(reused).constData()) == 0;
                }
                line += inodeReused ? "|inode reused" : "|inode not reused";
                QString error;
                line += OldContentsCopy::settleUnfinishedSave(reused).isEmpty() ? "|not offered" : "|offered";
                line += OldContentsCopy::restore(reused, &error) ? "|put back" : "|refused";
                line += contents(reused) == otherBytes ? "|unchanged" : "|written into";
            }
            line += '\n';
            (void)::write(reportFd, line.data(), line.size());
            ::_exit(0);
        },
        childWaitMs, child);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    if (report == "no filter")
        GTEST_SKIP() << "no system call filter can be set here";
    EXPECT_EQ(report, "offered|inode reused|not offered|refused|unchanged");
}

} // namespace
