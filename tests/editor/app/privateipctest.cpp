#include "privateipc.h"
#include "privateruntimefolder.h"

#include "privatefolder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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

    // The same key Qt would use, made open to everyone. The key holds only
    // part of the key file's inode number, so it can meet a block some other
    // process holds: then another key file is tried.
    QString sharedKey;
    int id = -1;
    for (int attempt = 0; attempt < 10 && id == -1; ++attempt) {
        QSharedMemory shared(QStringLiteral("shared-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        sharedKey = shared.nativeKey();
        const QByteArray keyFile = QFile::encodeName(sharedKey);
        QFile file(sharedKey);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        id = shmget(ftok(keyFile.constData(), 'Q'), 8, IPC_CREAT | IPC_EXCL | 0666);
        ASSERT_TRUE(id != -1 || errno == EEXIST) << strerror(errno);
        if (id == -1)
            file.remove();
    }
    ASSERT_NE(id, -1);
    auto removeFile = qScopeGuard([&sharedKey] { QFile::remove(sharedKey); });
    auto removeBlock = qScopeGuard([id] { shmctl(id, IPC_RMID, nullptr); });
    EXPECT_FALSE(isPrivateSharedBlock(sharedKey));

    EXPECT_FALSE(isPrivateSharedBlock(QStringLiteral("/nonexistent/key")));
}

} // namespace
