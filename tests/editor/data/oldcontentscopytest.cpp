#include "caselabel.h"
#include "oldcontentscopy.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// The copy an in-place save keeps: put back whole, and never lost when it
// cannot be put back.
namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct PutBackCase
{
    std::string label;
    // Whether the user has a private folder for the copy; else it is kept in memory.
    bool privateFolder;
    // Whether the file takes the copy back.
    bool writable;
};

class OldContentsCopyTest : public testing::TestWithParam<PutBackCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("runtime")));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        // The fallback private folder, taken by a folder others may enter.
        const QString taken = folder.filePath(QStringLiteral("vrxeditor-%1").arg(::geteuid()));
        ASSERT_TRUE(QDir().mkdir(taken));
        ASSERT_EQ(::chmod(QFile::encodeName(taken).constData(), 0755), 0);
        qputenv("TMPDIR", QFile::encodeName(folder.path()));
        if (GetParam().privateFolder)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    void TearDown() override
    {
        qunsetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    QStringList copies() const { return QDir(runtime).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir folder;
    const QString runtime = folder.filePath(QStringLiteral("runtime"));
    const QString path = folder.filePath(QStringLiteral("data.vrx"));
};

TEST_P(OldContentsCopyTest, PutsTheOldContentsBackOrKeepsTheCopy)
{
    const PutBackCase &row = GetParam();
    const QByteArray old = "old contents";
    const QByteArray written = "new contents, longer than the old";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old), old.size());
    }
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const auto closeDescriptor = qScopeGuard([&] { ::close(descriptor); });
    const int readOnly = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    const auto closeReadOnly = qScopeGuard([&] { ::close(readOnly); });

    QString error;
    {
        OldContentsCopy copy;
        ASSERT_TRUE(copy.take(descriptor, QStringLiteral("data.vrx"))) << copy.errorString.toStdString();
        EXPECT_TRUE(copy.taken());
        EXPECT_EQ(copies().size(), row.privateFolder ? 1 : 0);
        ASSERT_EQ(::pwrite(descriptor, written.constData(), size_t(written.size()), 0), written.size());

        EXPECT_EQ(copy.putBack(row.writable ? descriptor : readOnly), row.writable);
        error = copy.errorString;
    }

    EXPECT_EQ(contents(path), row.writable ? old : written);
    if (row.writable || !row.privateFolder) {
        EXPECT_EQ(copies(), QStringList());
    } else {
        // Nothing else holds the old contents now: the copy stays, and the error says where.
        ASSERT_EQ(copies().size(), 1);
        const QString kept = QDir(runtime).filePath(copies().first());
        EXPECT_EQ(contents(kept), old);
        EXPECT_TRUE(error.contains(kept)) << error.toStdString();
    }
    if (!row.writable) {
        EXPECT_TRUE(error.contains(QStringLiteral("could not be put back"))) << error.toStdString();
    }
}

const PutBackCase putBackCases[] = {
    {"FromThePrivateFolder", true, true},
    {"FromMemory", false, true},
    {"KeptInThePrivateFolderWhenTheFileRefusesIt", true, false},
    {"FromMemoryWhenTheFileRefusesIt", false, false},
};

INSTANTIATE_TEST_SUITE_P(Places, OldContentsCopyTest, testing::ValuesIn(putBackCases), CaseLabel());

} // namespace
