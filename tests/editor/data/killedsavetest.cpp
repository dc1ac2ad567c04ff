#include "caselabel.h"
#include "dataset.h"
#include "file.h"
#include "filebytes.h"
#include "filesbelow.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matfixtures.h"
#include "oldcontentscopy.h"
#include "otheruser.h"
#include "qtprinters.h"
#include "treedump.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <matio.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A save in place that is killed part-way, as by kill -9, the OOM killer or
// a crash: the file is whole, or the next open finds a whole copy of its old
// contents on disk.
namespace {

// A file of 16 MB: the save takes a while, so that the kills land inside it.
constexpr int valueCount = 2 * 1024 * 1024;
// Kills spread evenly over the time a save takes here, from its start to its end.
constexpr int killPoints = 24;

struct Writer
{
    std::string label;
    QString suffix;
    std::function<std::unique_ptr<FileWriter>(Object *, const QString &)> make;
    std::function<FileReader *(const QString &)> reader;
};

const Writer vrx = {"Vrx", QStringLiteral(".vrx"),
                    [](Object *root, const QString &path) { return std::make_unique<VrxFileWriter>(root, path); },
                    [](const QString &path) -> FileReader * { return new VrxFileReader(path); }};
const Writer mat = {
    "Mat", QStringLiteral(".mat"),
    [](Object *root, const QString &path) { return std::make_unique<MatFileWriter>(root, path, MAT_FT_MAT5); },
    [](const QString &path) -> FileReader * { return new MatFileReader(path); }};

// Why the save writes in place.
enum class InPlace { HardLinked, FolderTakesNoFile };

struct KillCase
{
    std::string label;
    Writer writer;
    InPlace why;
};

std::unique_ptr<File> tree(double first)
{
    auto root = std::make_unique<File>();
    QVector<double> values(valueCount);
    for (int i = 0; i < valueCount; ++i)
        values[i] = first + i;
    addDataset(root.get(), QStringLiteral("y"), Dataset::Float64, {valueCount}, values);
    return root;
}

class KilledSave : public testing::TestWithParam<KillCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("state")));
        // Where the saves below keep copies, for the test's own look for them too.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        std::unique_ptr<FileWriter> writer = GetParam().writer.make(oldTree.get(), path);
        ASSERT_TRUE(writer->write()) << writer->errorString.toStdString();
        oldBytes = contents(path);
        if (GetParam().why == InPlace::HardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
            return;
        }
        if (superuser) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
            for (const QString &owned : {path, state})
                ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), OtherUser::uid, OtherUser::gid), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0555), 0);
    }

    void TearDown() override
    {
        ::chmod(QFile::encodeName(data).constData(), 0755);
        qunsetenv("XDG_STATE_HOME");
    }

    // Saves `tree` in a child, as the file's owner where the folder is closed
    // to it, and kills it `delayUs` later; with no delay, lets it finish.
    void save(const File *tree, std::optional<qint64> delayUs) const
    {
        const pid_t child = ::fork();
        if (child == 0) {
            const bool becameOwner = GetParam().why == InPlace::HardLinked || !superuser
                || (::setgid(OtherUser::gid) == 0 && ::setuid(OtherUser::uid) == 0);
            std::unique_ptr<FileWriter> writer = GetParam().writer.make(const_cast<File *>(tree), path);
            if (becameOwner && writer->write())
                ::_exit(0);
            std::fprintf(stderr, "%s\n", qPrintable(writer->errorString));
            ::_exit(1);
        }
        ASSERT_GT(child, 0);
        if (delayUs) {
            ::usleep(useconds_t(*delayUs));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "the save failed on its own";
    }

    // Runs `look` as the file's owner, whose state folder alone holds the copies its saves keep.
    template <class Look>
    auto asOwner(Look look) const
    {
        const bool switched = superuser && GetParam().why == InPlace::FolderTakesNoFile
            && ::setegid(OtherUser::gid) == 0 && ::seteuid(OtherUser::uid) == 0;
        const auto result = look();
        if (switched) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
        return result;
    }

    // The name the next open uses: for a hard-linked file every other kill
    // opens the other name, which must find the same copy.
    QString openedName(int point) const
    {
        return GetParam().why == InPlace::HardLinked && point % 2 == 1 ? link : path;
    }

    QString readBack() const
    {
        std::unique_ptr<FileReader> reader(GetParam().writer.reader(path));
        if (!reader->read())
            return QStringLiteral("<unreadable>");
        std::unique_ptr<File> root(reader->root);
        return dumpTree(root.get());
    }

    const bool superuser = ::geteuid() == 0;
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString state = folder.filePath(QStringLiteral("state"));
    const QString path = data + QStringLiteral("/data") + GetParam().writer.suffix;
    const QString link = data + QStringLiteral("/link");
    const std::unique_ptr<File> oldTree = tree(1);
    const std::unique_ptr<File> newTree = tree(2);
    QByteArray oldBytes;
};

TEST_P(KilledSave, LeavesTheFileWholeOrACopyOfTheOldContentsThatTheNextOpenFinds)
{
    const QString newDump = dumpTree(newTree.get());
    // A save that is not killed leaves no copy behind; it also tells how long a save takes.
    QElapsedTimer timer;
    timer.start();
    save(oldTree.get(), std::nullopt);
    const qint64 saveUs = timer.nsecsElapsed() / 1000;
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(asOwner([&] { return OldContentsCopy::settleUnfinishedSave(path); }), QString());
    oldBytes = contents(path);

    for (int point = 0; point <= killPoints; ++point) {
        const qint64 delayUs = saveUs * point / killPoints;
        SCOPED_TRACE("killed " + std::to_string(delayUs) + " us into the save");
        save(newTree.get(), delayUs);
        if (HasFatalFailure())
            return;
        const QString opened = openedName(point);
        const QString copy = asOwner([&] { return OldContentsCopy::settleUnfinishedSave(opened); });
        if (copy.isEmpty()) {
            const bool whole = contents(path) == oldBytes || readBack() == newDump;
            EXPECT_TRUE(whole) << "the file is cut, and no copy of its old contents is found";
        } else {
            EXPECT_TRUE(contents(copy) == oldBytes) << "the copy " << copy.toStdString() << " is not the old file";
            EXPECT_TRUE(contents(path) != oldBytes) << "offered for a file that equals its copy";
            QString error;
            EXPECT_TRUE(asOwner([&] { return OldContentsCopy::restore(opened, &error); })) << error.toStdString();
            EXPECT_TRUE(contents(path) == oldBytes);
        }
        // The next kill starts from the old contents again, in the same file.
        if (contents(path) != oldBytes) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(oldBytes), oldBytes.size());
        }
    }

    save(newTree.get(), std::nullopt);
    EXPECT_EQ(readBack(), newDump);
    EXPECT_EQ(asOwner([&] { return OldContentsCopy::settleUnfinishedSave(path); }), QString());
    const QStringList left = filesBelow(folder.path());
    EXPECT_EQ(left, GetParam().why == InPlace::HardLinked ? QStringList({path, link}) : QStringList{path});
}

const KillCase killCases[] = {
    {"Vrx_HardLinked", vrx, InPlace::HardLinked},
    {"Vrx_FolderTakesNoFile", vrx, InPlace::FolderTakesNoFile},
    {"Mat_HardLinked", mat, InPlace::HardLinked},
    {"Mat_FolderTakesNoFile", mat, InPlace::FolderTakesNoFile},
};

INSTANTIATE_TEST_SUITE_P(Writers, KilledSave, testing::ValuesIn(killCases), CaseLabel());

} // namespace
