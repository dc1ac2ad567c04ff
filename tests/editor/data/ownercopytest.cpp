#include "caselabel.h"
#include "dataset.h"
#include "file.h"
#include "filebytes.h"
#include "filesbelow.h"
#include "forkedchild.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matfixtures.h"
#include "oldcontentscopy.h"
#include "otheruser.h"
#include "otheruserhome.h"
#include "qtprinters.h"
#include "replacingfilewrite.h"
#include "systemtext.h"
#include "treedump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <matio.h>

#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// When the superuser saves another user's file in place, the copy of its old
// contents is that user's, in that user's own state folder: the owner's next
// open of a file that a killed save cut finds it, and nothing the save makes
// in the owner's home is the superuser's. Where the owner has no home to keep
// it in, the save is refused and the file stays as it was.
namespace {

// Bounds the wait for a child: each does a few small saves.
constexpr int childWaitMs = 60000;
// A user that the password database does not know.
constexpr uid_t unlistedUser = 4243;

std::unique_ptr<File> tree(int count, double first)
{
    auto root = std::make_unique<File>();
    QVector<double> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = first + i;
    addDataset(root.get(), QStringLiteral("y"), Dataset::Float64, {count}, values);
    return root;
}

// Every file and folder below `folder` that does not belong to `user`.
QStringList notOwnedBy(const QString &folder, uid_t user)
{
    QStringList strays;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        if (::lstat(encoded(path).constData(), &status) != 0 || status.st_uid != user)
            strays << path;
    }
    return strays;
}

class OwnersCopy : public testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can save another user's file";
        ASSERT_EQ(::chmod(encoded(folder.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkdir(data));
        ASSERT_TRUE(QDir().mkdir(home));
        ASSERT_EQ(::chown(encoded(home).constData(), OtherUser::uid, OtherUser::gid), 0);
        qputenv("XDG_STATE_HOME", encoded(rootState));
    }

    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    // Runs `part` in a child whose password database gives the other user the
    // home `ownerHome`; skips where there can be no such child. The child's
    // failures are printed as they happen.
    void runWithOwnersHome(const QString &ownerHome, const std::function<void()> &part)
    {
        const OtherUserHomeRun run = runWithOtherUserHome(
            ownerHome.toStdString(), folder.filePath(QStringLiteral("passwd")).toStdString(),
            [&] {
                part();
                return !HasFailure();
            },
            childWaitMs);
        if (!run.unavailable.empty())
            GTEST_SKIP() << run.unavailable;
        EXPECT_EQ(run.failure, std::string());
        EXPECT_TRUE(run.passed) << "the child's failures are above";
    }

    // Writes the old contents to the file, gives it to `owner` and a second
    // name, which a save must write through in place.
    void makeOwnersLinkedFile(uid_t owner = OtherUser::uid)
    {
        ASSERT_TRUE(save(oldTree.get(), path));
        ASSERT_EQ(::chown(encoded(path).constData(), owner, OtherUser::gid), 0);
        ASSERT_EQ(::chmod(encoded(path).constData(), 0600), 0);
        ASSERT_EQ(::link(encoded(path).constData(), encoded(link).constData()), 0);
        oldBytes = contents(path);
    }

    static bool save(const File *root, const QString &file, QString *error = nullptr)
    {
        MatFileWriter writer(const_cast<File *>(root), file, MAT_FT_MAT5);
        const bool written = writer.write();
        if (error)
            *error = writer.errorString;
        return written;
    }

    static QString readBack(const QString &file)
    {
        MatFileReader reader(file);
        if (!reader.read())
            return QStringLiteral("<unreadable>");
        std::unique_ptr<File> root(reader.root);
        return dumpTree(root.get());
    }

    // The superuser's save in place of the file, killed once it has taken its
    // copy of the old contents and the file holds `written` at its start;
    // with `markedWritten`, once that was also recorded as all it writes.
    void killSuperusersSave(const QByteArray &written, bool markedWritten) const
    {
        pid_t saver = -1;
        const std::string report = forkAndReadReport(
            [&](int reportFd) {
                const QByteArray line = encoded(takeCopyAndWrite(written, markedWritten)) + '\n';
                if (::write(reportFd, line.constData(), size_t(line.size())) != line.size())
                    ::_exit(1);
                for (;;)
                    ::pause();
            },
            childWaitMs, saver);
        ASSERT_GT(saver, 0);
        ::kill(saver, SIGKILL);
        ASSERT_EQ(::waitpid(saver, nullptr, 0), saver);
        ASSERT_EQ(report, "taken");
    }

    // "taken", or why the copy could not be taken and the file written.
    QString takeCopyAndWrite(const QByteArray &written, bool markedWritten) const
    {
        const int file = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
        const auto writeFile = [&] {
            return ::pwrite(file, written.constData(), size_t(written.size()), 0) == written.size();
        };
        if (file < 0)
            return QStringLiteral("cannot open the file");
        if (markedWritten) {
            auto *copy = new OldContentsCopy;
            if (!copy->take(file, path) || !writeFile() || !copy->markWritten(file, written.size()))
                return copy->errorString.isEmpty() ? QStringLiteral("cannot write the file") : copy->errorString;
            return QStringLiteral("taken");
        }
        auto *write = new ReplacingFileWrite(path);
        if (!write->open() || !write->inPlace())
            return write->errorString.isEmpty() ? QStringLiteral("not written in place") : write->errorString;
        // As the file is while it takes the new contents.
        return writeFile() ? QStringLiteral("taken") : QStringLiteral("cannot write the file");
    }

    // Runs `look` as the owner in a session of their own, whose state folder
    // is the usual one in their home.
    template <class Look>
    auto asOwner(Look look) const
    {
        const QByteArray rootsHome = qgetenv("HOME");
        qputenv("HOME", encoded(home));
        qunsetenv("XDG_STATE_HOME");
        const bool switched = ::setegid(OtherUser::gid) == 0 && ::seteuid(OtherUser::uid) == 0;
        EXPECT_TRUE(switched) << "cannot act as the owner";
        const auto result = look();
        EXPECT_EQ(::seteuid(0), 0);
        EXPECT_EQ(::setegid(0), 0);
        qputenv("HOME", rootsHome);
        qputenv("XDG_STATE_HOME", encoded(rootState));
        return result;
    }

    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString home = folder.filePath(QStringLiteral("home"));
    const QString ownersState = home + QStringLiteral("/.local/state/vrxeditor");
    const QString rootState = folder.filePath(QStringLiteral("rootstate"));
    const QString path = data + QStringLiteral("/doc.mat");
    const QString link = data + QStringLiteral("/link.mat");
    const std::unique_ptr<File> oldTree = tree(8, 1);
    // Shorter than the old contents: a save of it leaves the file longer
    // until its commit cuts it.
    const std::unique_ptr<File> newTree = tree(2, 2);
    QByteArray oldBytes;
    const QByteArray cutBytes = "MATLAB 5.0 MAT-file, cut";
};

// Who answers the offer of the copy, and how.
enum class Opener { Owner, Superuser };
enum class Answer { PutBack, Discard };

struct AnswerCase
{
    std::string label;
    Opener opener;
    Answer answer;
};

class KilledSuperuserSave : public OwnersCopy, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(KilledSuperuserSave, LeavesTheOwnerTheCopyThatBothOpensOfferAndTheAnswerPutsBackOrRemoves)
{
    runWithOwnersHome(home, [&] {
        makeOwnersLinkedFile();
        killSuperusersSave(cutBytes, false);
        if (HasFatalFailure())
            return;
        const QByteArray cut = contents(path);
        EXPECT_EQ(notOwnedBy(home, OtherUser::uid), QStringList()) << "the save made these as the superuser";
        EXPECT_EQ(filesBelow(rootState), QStringList()) << "the copy is out of the owner's reach";

        const QString ownersOffer = asOwner([&] { return OldContentsCopy::settleUnfinishedSave(link); });
        EXPECT_TRUE(ownersOffer.startsWith(ownersState + QLatin1Char('/'))) << ownersOffer.toStdString();
        EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), ownersOffer)
            << "the superuser's open offers another copy";
        struct stat copy = {};
        EXPECT_EQ(::lstat(encoded(ownersOffer).constData(), &copy), 0);
        EXPECT_EQ(copy.st_uid, OtherUser::uid);
        EXPECT_EQ(copy.st_mode & 077, 0u);
        EXPECT_TRUE(contents(ownersOffer) == oldBytes) << "the copy does not hold the old contents";

        const bool putBack = GetParam().answer == Answer::PutBack;
        QString error;
        const auto answer = [&] {
            return putBack ? OldContentsCopy::restore(path, &error) : OldContentsCopy::discard(path, &error);
        };
        EXPECT_TRUE(GetParam().opener == Opener::Owner ? asOwner(answer) : answer()) << error.toStdString();
        EXPECT_TRUE(contents(path) == (putBack ? oldBytes : cut));
        EXPECT_EQ(asOwner([&] { return OldContentsCopy::settleUnfinishedSave(path); }), QString());
        EXPECT_EQ(filesBelow(home), QStringList());
        EXPECT_EQ(notOwnedBy(home, OtherUser::uid), QStringList());
        EXPECT_EQ(filesBelow(rootState), QStringList());
    });
}

const AnswerCase answerCases[] = {
    {"OwnerPutsBack", Opener::Owner, Answer::PutBack},
    {"OwnerDiscards", Opener::Owner, Answer::Discard},
    {"SuperuserPutsBack", Opener::Superuser, Answer::PutBack},
    {"SuperuserDiscards", Opener::Superuser, Answer::Discard},
};

INSTANTIATE_TEST_SUITE_P(Answers, KilledSuperuserSave, testing::ValuesIn(answerCases), CaseLabel());

TEST_F(OwnersCopy, ASuperuserSaveKilledOnceItsNewContentsWereWholeIsFinishedByTheOwnersOpen)
{
    runWithOwnersHome(home, [&] {
        makeOwnersLinkedFile();
        const QString fresh = data + QStringLiteral("/fresh.mat");
        ASSERT_TRUE(save(newTree.get(), fresh));
        const QByteArray newBytes = contents(fresh);
        ASSERT_LT(newBytes.size(), oldBytes.size());
        killSuperusersSave(newBytes, true);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(notOwnedBy(home, OtherUser::uid), QStringList()) << "the save made these as the superuser";

        EXPECT_EQ(asOwner([&] { return OldContentsCopy::settleUnfinishedSave(link); }), QString());
        EXPECT_TRUE(contents(path) == newBytes) << "the owner's open did not finish the save";
        EXPECT_EQ(filesBelow(home), QStringList());
        EXPECT_EQ(filesBelow(rootState), QStringList());
    });
}

TEST_F(OwnersCopy, ACompletedSuperuserSaveLeavesNoCopyAndNothingOfTheSuperusersInTheOwnersHome)
{
    runWithOwnersHome(home, [&] {
        makeOwnersLinkedFile();
        struct stat before = {};
        ASSERT_EQ(::stat(encoded(path).constData(), &before), 0);
        QString error;
        ASSERT_TRUE(save(newTree.get(), path, &error)) << error.toStdString();

        EXPECT_EQ(readBack(link), dumpTree(newTree.get()));
        struct stat after = {};
        ASSERT_EQ(::stat(encoded(path).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, OtherUser::uid);
        EXPECT_TRUE(QFileInfo(ownersState).isDir()) << "the save kept its copy elsewhere";
        EXPECT_EQ(OldContentsCopy::settleUnfinishedSave(path), QString());
        EXPECT_EQ(asOwner([&] { return OldContentsCopy::settleUnfinishedSave(link); }), QString());
        EXPECT_EQ(filesBelow(home), QStringList());
        EXPECT_EQ(notOwnedBy(home, OtherUser::uid), QStringList());
        EXPECT_EQ(filesBelow(rootState), QStringList());
    });
}

// An owner without a home of their own to keep the copy in, or whose home
// leads into a folder that only the superuser, or only the superuser's group,
// may write.
enum class Home {
    NoEntry,
    Missing,
    OfTheSuperuser,
    StateLinkedIntoTheSuperusersFolder,
    StateLinkedIntoTheSuperusersGroupFolder
};

struct HomeCase
{
    std::string label;
    Home home;
};

class OwnerWithoutAPlaceForTheCopy : public OwnersCopy, public testing::WithParamInterface<HomeCase>
{
protected:
    void SetUp() override
    {
        OwnersCopy::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkdir(rootsFolder));
        if (GetParam().home == Home::StateLinkedIntoTheSuperusersGroupFolder) {
            ASSERT_EQ(::chmod(encoded(rootsFolder).constData(), 0770), 0);
        }
        if (GetParam().home == Home::StateLinkedIntoTheSuperusersFolder
            || GetParam().home == Home::StateLinkedIntoTheSuperusersGroupFolder) {
            ASSERT_EQ(::symlink(encoded(rootsFolder).constData(), encoded(plantedLink).constData()), 0);
            ASSERT_EQ(::lchown(encoded(plantedLink).constData(), OtherUser::uid, OtherUser::gid), 0);
        }
    }

    // The owner of the file, and the home the password database gives the other user.
    uid_t owner() const { return GetParam().home == Home::NoEntry ? unlistedUser : OtherUser::uid; }
    QString ownersHome() const
    {
        switch (GetParam().home) {
        case Home::NoEntry:
        case Home::StateLinkedIntoTheSuperusersFolder:
        case Home::StateLinkedIntoTheSuperusersGroupFolder:
            return home;
        case Home::Missing:
            return folder.filePath(QStringLiteral("missing"));
        case Home::OfTheSuperuser:
            return rootsFolder;
        }
        return QString();
    }

    // Why the copy cannot be kept.
    QString reason() const
    {
        switch (GetParam().home) {
        case Home::NoEntry:
            return QStringLiteral("user %1 has no home folder").arg(unlistedUser);
        case Home::Missing:
            return QStringLiteral("there is no folder %1").arg(ownersHome());
        case Home::OfTheSuperuser:
            return QStringLiteral("the home folder %1 is not its owner's").arg(ownersHome());
        case Home::StateLinkedIntoTheSuperusersFolder:
            return QStringLiteral("cannot create the folder %1/state: Permission denied").arg(rootsFolder);
        case Home::StateLinkedIntoTheSuperusersGroupFolder:
            return QStringLiteral("the folder %1 may be changed by other users").arg(rootsFolder);
        }
        return QString();
    }

    const QString rootsFolder = folder.filePath(QStringLiteral("roots"));
    const QString plantedLink = home + QStringLiteral("/.local");
};

TEST_P(OwnerWithoutAPlaceForTheCopy, RefusesTheSaveInPlaceWithTheReasonAndLeavesTheFileAsItWas)
{
    runWithOwnersHome(ownersHome(), [&] {
        ASSERT_TRUE(GetParam().home != Home::NoEntry || ::getpwuid(unlistedUser) == nullptr)
            << "user " << unlistedUser << " is in the password database";
        makeOwnersLinkedFile(owner());
        // As under sudo, which gives the superuser the groups the group database lists for it.
        const gid_t superusersGroup = 0;
        ASSERT_EQ(::setgroups(1, &superusersGroup), 0);
        QString error;
        EXPECT_FALSE(save(newTree.get(), path, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("no safety copy of its old contents can be kept for its owner: ")
                                   + reason()))
            << error.toStdString();
        EXPECT_TRUE(contents(path) == oldBytes) << "the file was changed";
        EXPECT_EQ(readBack(link), dumpTree(oldTree.get()));
        EXPECT_FALSE(QFileInfo::exists(rootState)) << "the superuser's state folder was used";
        const QStringList planted =
            QFileInfo(plantedLink).isSymLink() ? QStringList{QStringLiteral(".local")} : QStringList();
        EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), planted);
        EXPECT_EQ(QDir(rootsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
            << "the save wrote through a link of the owner's with the superuser's rights";

        const QString savedAs = data + QStringLiteral("/saved-as.mat");
        EXPECT_TRUE(save(newTree.get(), savedAs, &error)) << error.toStdString();
        EXPECT_EQ(readBack(savedAs), dumpTree(newTree.get()));
    });
}

const HomeCase homeCases[] = {
    {"NoEntryInThePasswordDatabase", Home::NoEntry},
    {"HomeMissing", Home::Missing},
    {"HomeOfTheSuperuser", Home::OfTheSuperuser},
    {"StateLinkedIntoTheSuperusersFolder", Home::StateLinkedIntoTheSuperusersFolder},
    {"StateLinkedIntoTheSuperusersGroupFolder", Home::StateLinkedIntoTheSuperusersGroupFolder},
};

INSTANTIATE_TEST_SUITE_P(Homes, OwnerWithoutAPlaceForTheCopy, testing::ValuesIn(homeCases), CaseLabel());

} // namespace
