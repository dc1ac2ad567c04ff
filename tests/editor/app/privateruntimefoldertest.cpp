#include "privateruntimefolder.h"

#include "privatefolder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Where the hand-over socket may live, with what one user can make itself.
namespace {

TEST(PrivateRuntimeFolder, IsTheRuntimeFolderWhenPrivateElseAPrivateFolderInTheTemporaryFolder)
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

    // A fallback folder others may enter gives way to a private one beside it, the same for every start.
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(chmod(QFile::encodeName(fallback).constData(), 0777), 0);
    const QString standIn = privateRuntimeFolder();
    EXPECT_TRUE(standIn.startsWith(fallback + QLatin1Char('.'))) << standIn.toStdString();
    EXPECT_TRUE(isPrivateFolder(QFile::encodeName(standIn).constData()));
    EXPECT_EQ(privateRuntimeFolder(), standIn);

    qputenv("TMPDIR", temp.filePath(QStringLiteral("missing")).toLocal8Bit());
    EXPECT_EQ(privateRuntimeFolder(), QString()) << "no folder can be made";
}

} // namespace
