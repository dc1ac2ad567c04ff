#include "privateipc.h"

#include "privatefolder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

// The owner and mode checks that decide whether a folder or a shared block
// may carry the hand-over, with what one user can make itself.
namespace {

TEST(PrivateFolder, FallbackIsMadeInTheTemporaryFolderWhenTheRuntimeFolderIsNotPrivate)
{
    QTemporaryDir temp;
    QTemporaryDir runtime;
    ASSERT_TRUE(temp.isValid() && runtime.isValid());
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    auto restore = qScopeGuard([] {
        qunsetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
    });

    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString fallback = temp.filePath(QStringLiteral("vrxeditor-%1").arg(geteuid()));
    EXPECT_EQ(privateRuntimeFolder(), fallback);
    EXPECT_TRUE(isPrivateFolder(QFile::encodeName(fallback).constData()));

    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    EXPECT_EQ(privateRuntimeFolder(), runtime.path());

    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(chmod(QFile::encodeName(fallback).constData(), 0777), 0);
    EXPECT_EQ(privateRuntimeFolder(), QString()) << "a fallback folder others may enter";
}

TEST(PrivateSharedBlock, OnlyABlockThisUserMadeForItselfAlone)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSharedMemory own(QStringLiteral("own-") + name);
    ASSERT_TRUE(own.create(8));
    EXPECT_TRUE(isPrivateSharedBlock(own.nativeKey()));

    // The same key Qt would use, made open to everyone.
    QSharedMemory shared(QStringLiteral("shared-") + name);
    const QByteArray keyFile = QFile::encodeName(shared.nativeKey());
    QFile file(QFile::decodeName(keyFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto removeFile = qScopeGuard([&file] { file.remove(); });
    const int id = shmget(ftok(keyFile.constData(), 'Q'), 8, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_NE(id, -1);
    auto removeBlock = qScopeGuard([id] { shmctl(id, IPC_RMID, nullptr); });
    EXPECT_FALSE(isPrivateSharedBlock(shared.nativeKey()));

    EXPECT_FALSE(isPrivateSharedBlock(QStringLiteral("/nonexistent/key")));
}

} // namespace
