/*
 * Tests ReplacingFileWrite, which opens a file beside the target to be written through
 * writtenPath() and only on commit() puts that file in the target's place. Each test gets a fresh
 * temporary folder and a target name in it, then follows one order of calls: open(), writes to
 * writtenPath(), then commit() or destruction without it. The checks cover the target's contents
 * and permissions, the permissions and name of the written file, errorString after a failure, and
 * whether any extra entry is left in the folder.
 */
#include "filebytes.h"
#include "qtprinters.h"
#include "replacingfilewrite.h"
#include "savefiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// ASSERT_* inside a void helper returns from the helper only, so a failed write here does not by
// itself stop the calling test.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate makes a shorter content replace a longer one completely instead of leaving its
    // tail.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class ReplacingFileWriteTest : public testing::Test
{
protected:
    QStringList folderEntries() const
    {
        // Hidden is included so that a dot-named temporary file left behind would still be listed,
        // and NoDotAndDotDot keeps . and .. out of the comparison.
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
    // The name holds a space and a non-ASCII letter, so every test also runs on such a path.
    QString target = folder.filePath(QStringLiteral("data \u00e9.vrx"));
};

TEST_F(ReplacingFileWriteTest, CommitReplacesTheTargetAndKeepsItsPermissions)
{
    writeBytes(target, "old");
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                      | QFileDevice::WriteUser);
    // The permissions are read back rather than built from the flags, so the comparison after
    // commit uses what the file system actually stored.
    const QFileDevice::Permissions before = QFile::permissions(target);
    {
        ReplacingFileWrite write(target);
        ASSERT_TRUE(write.open()) << write.errorString.toStdString();
        // Beside the target, so that the final rename stays on one file system.
        EXPECT_EQ(QFileInfo(write.writtenPath()).absolutePath(), QFileInfo(target).absolutePath());
        writeBytes(write.writtenPath(), "new");
        // Before commit the target must still hold its old contents.
        EXPECT_EQ(contents(target), QByteArray("old"));
        ASSERT_TRUE(write.commit()) << write.errorString.toStdString();
    }
    EXPECT_EQ(contents(target), QByteArray("new"));
    EXPECT_EQ(QFile::permissions(target), before);
    // Only the target is left: the written file was moved into place, not copied and left over.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("data \u00e9.vrx")});
}

TEST_F(ReplacingFileWriteTest, NewTargetIsReadableByOthers)
{
    ReplacingFileWrite write(target);
    ASSERT_TRUE(write.open());
    writeBytes(write.writtenPath(), "first");
    ASSERT_TRUE(write.commit());
    EXPECT_EQ(contents(target), QByteArray("first"));
    // A target that did not exist has no permissions to keep, and still ends up readable by
    // others.
    EXPECT_TRUE(QFile::permissions(target) & QFileDevice::ReadOther);
}

TEST_F(ReplacingFileWriteTest, WithoutCommitTheOldFileStaysAndNothingIsLeft)
{
    writeBytes(target, "old");
    {
        ReplacingFileWrite write(target);
        ASSERT_TRUE(write.open());
        writeBytes(write.writtenPath(), "half written");
    }
    // Destroying the write without commit leaves the old target and removes the written file.
    EXPECT_EQ(contents(target), QByteArray("old"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("data \u00e9.vrx")});
}

TEST_F(ReplacingFileWriteTest, FailuresSayWhy)
{
    ReplacingFileWrite noFolder(folder.filePath(QStringLiteral("missing/x.vrx")));
    // A missing parent folder makes open() fail and set errorString.
    EXPECT_FALSE(noFolder.open());
    EXPECT_FALSE(noFolder.errorString.isEmpty());

    // A directory in the target's place cannot be replaced by a file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("occupied")));
    {
        ReplacingFileWrite write(folder.filePath(QStringLiteral("occupied")));
        EXPECT_FALSE(write.open());
        EXPECT_TRUE(write.errorString.contains(QStringLiteral("occupied")));
    }
    // The failed open leaves nothing beside the directory it could not replace.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("occupied")});
}

TEST_F(ReplacingFileWriteTest, AFailureOfTheBackgroundWritebackFailsTheCommit)
{
    writeBytes(target, "old");
    {
        ReplacingFileWrite write(target);
        ASSERT_TRUE(write.open());
        writeBytes(write.writtenPath(), "new");
        // The kernel refuses a range before the start of the file.
        write.writeback()->start(-4096, 4096);
        // commit() reports the failure of the earlier writeback range instead of going on to the
        // rename.
        EXPECT_FALSE(write.commit());
        EXPECT_TRUE(write.errorString.contains(target)) << write.errorString.toStdString();
    }
    EXPECT_EQ(contents(target), QByteArray("old"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("data \u00e9.vrx")});
}

TEST_F(ReplacingFileWriteTest, NothingIsWrittenWhereOthersCanSeeIt)
{
    writeBytes(target, "old");
    ReplacingFileWrite write(target);
    ASSERT_TRUE(write.open());
    EXPECT_NE(QFileInfo(write.writtenPath()).absoluteFilePath(), QFileInfo(target).absoluteFilePath());
    // The written file is named with temporaryPrefix of the target's name, so such files can be
    // told apart in the folder.
    EXPECT_TRUE(QFileInfo(write.writtenPath()).fileName().startsWith(
        temporaryPrefix(QFileInfo(target).fileName())));
    EXPECT_EQ(QFile::permissions(write.writtenPath())
                  & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                     | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
    // Right after open the written file is empty and group and others have no read or write bits
    // on it.
    EXPECT_EQ(QFileInfo(write.writtenPath()).size(), 0);
}

} // namespace
