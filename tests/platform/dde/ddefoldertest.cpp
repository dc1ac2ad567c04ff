#include "caselabel.h"
#include "ddeservicesocket.h"
#include "ddetestsupport.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Service = "corvane-folder";
// Owner given to the planted folder so that it belongs to another user; only root may chown to it,
// hence needsRoot in that case.
constexpr uid_t Nobody = 65534;

struct FolderCase
{
    std::string label;
    // Puts something at the usual folder's name before any server starts.
    bool (*plant)(const QByteArray &usual, const QByteArray &base);
    bool needsRoot;
    bool standIn;
};

// Uses lstat so that a symlink is described as itself, not as its target. If the path is missing,
// the zero-filled struct comes back, whose mode is neither a directory nor a socket, so later
// checks fail instead of reading garbage.
struct stat statOf(const QByteArray &path)
{
    struct stat info = {};
    ::lstat(path.constData(), &info);
    return info;
}

// Plants nothing, leaving the usual name free so that the service should use it directly.
bool nothing(const QByteArray &, const QByteArray &)
{
    return true;
}

bool anotherUsersFolder(const QByteArray &usual, const QByteArray &)
{
    // Both steps must succeed; && skips the chown when mkdir failed.
    return ::mkdir(usual.constData(), 0700) == 0 && ::chown(usual.constData(), Nobody, Nobody) == 0;
}

bool folderOpenToOthers(const QByteArray &usual, const QByteArray &)
{
    // chmod follows mkdir because mkdir's mode is cut by the umask, while chmod sets 0777 exactly.
    return ::mkdir(usual.constData(), 0700) == 0 && ::chmod(usual.constData(), 0777) == 0;
}

bool symlinkToAPrivateFolder(const QByteArray &usual, const QByteArray &base)
{
    const QByteArray target = base + "/elsewhere";
    // The target is private and belongs to the user, so only the fact that the usual name is a
    // symlink makes it unfit.
    return ::mkdir(target.constData(), 0700) == 0 && ::symlink(target.constData(), usual.constData()) == 0;
}

// Runs each case with no XDG_RUNTIME_DIR and a temporary folder of its own as TMPDIR.
class DdeFolderTest : public testing::TestWithParam<FolderCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        runtime = qgetenv("XDG_RUNTIME_DIR");
        temporary = qgetenv("TMPDIR");
        // With no runtime folder the service falls back to TMPDIR, which now points at this case's
        // own folder, so cases never see each other's leftovers.
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", base.path().toLocal8Bit());
    }

    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", runtime);
        // TMPDIR is unset again when it was absent before the test, rather than left set to the
        // temporary path.
        if (temporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", temporary);
    }

    QByteArray basePath() const { return base.path().toLocal8Bit(); }

    QTemporaryDir base;
    QByteArray runtime;
    QByteArray temporary;
};

TEST_P(DdeFolderTest, ServerAndClientMeetInAPrivateFolderOfTheUser)
{
    const FolderCase &c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder for another user";
    // With euid 1000 this is <base>/dde-1000, the name the service tries first.
    const QByteArray usual = basePath() + "/dde-" + QByteArray::number(::geteuid());
    ASSERT_TRUE(c.plant(usual, basePath()));
    const struct stat planted = statOf(usual);
    // A stand-in of the right name that is open to others is passed over too.
    const QByteArray decoy = usual + ".000000";
    ASSERT_EQ(::mkdir(decoy.constData(), 0700), 0);
    ASSERT_EQ(::chmod(decoy.constData(), 0777), 0);

    ServerProcess server(Service);
    ASSERT_TRUE(server.start());
    ClientInstance client;
    const HCONV conversation = client.connect(Service);
    ASSERT_NE(conversation, nullptr) << "the client looks where the server listens";
    EXPECT_EQ(client.request(conversation, "greeting"), textData("hello"));

    const DdeServiceFolder folder = ddeServiceFolder(false);
    EXPECT_EQ(folder.usual, usual);
    if (c.standIn) {
        EXPECT_TRUE(folder.path.startsWith(usual + ".")) << folder.path.constData();
        EXPECT_EQ(folder.path.size(), usual.size() + 7) << folder.path.constData();
        EXPECT_NE(folder.path, decoy);
    } else {
        EXPECT_EQ(folder.path, usual);
    }
    const struct stat used = statOf(folder.path);
    EXPECT_TRUE(S_ISDIR(used.st_mode));
    EXPECT_EQ(used.st_uid, ::geteuid());
    // Only the permission bits are compared; 0700 leaves group and others no access.
    EXPECT_EQ(used.st_mode & 0777, 0700u);
    // The server's listening socket, named after the service, must sit in the chosen folder.
    EXPECT_TRUE(S_ISSOCK(statOf(folder.path + "/" + Service).st_mode));
    if (c.standIn) {
        const struct stat after = statOf(usual);
        EXPECT_EQ(after.st_uid, planted.st_uid) << "what was planted is left as it was";
        EXPECT_EQ(after.st_mode, planted.st_mode);
    }
}

// CaseLabel() is passed as gtest's name generator for the instances.
INSTANTIATE_TEST_SUITE_P(
    Table, DdeFolderTest,
    testing::Values(FolderCase{"UsualFolderIsFree", nothing, false, false},
                    FolderCase{"AnotherUserTookTheName", anotherUsersFolder, true, true},
                    FolderCase{"FolderOpenToOthers", folderOpenToOthers, false, true},
                    FolderCase{"SymlinkToAPrivateFolder", symlinkToAPrivateFolder, false, true}),
    CaseLabel());

// Others may make names in a runtime folder open to them, so it is not used.
TEST_F(DdeFolderTest, ARuntimeFolderOpenToOthersIsPassedOver)
{
    const QByteArray runtime = basePath() + "/runtime";
    ASSERT_EQ(::mkdir(runtime.constData(), 0700), 0);
    // The runtime folder is sticky and world-writable, and it holds a world-writable dde folder,
    // so both must be passed over.
    ASSERT_EQ(::chmod(runtime.constData(), 01777), 0);
    ASSERT_TRUE(folderOpenToOthers(runtime + "/dde", basePath()));
    qputenv("XDG_RUNTIME_DIR", runtime);

    ServerProcess server(Service);
    ASSERT_TRUE(server.start());
    ClientInstance client;
    const HCONV conversation = client.connect(Service);
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(client.request(conversation, "greeting"), textData("hello"));
    EXPECT_EQ(ddeServiceFolder(false).path, basePath() + "/dde-" + QByteArray::number(::geteuid()));
}

// Many servers that need the stand-in at the same moment all end up in one.
TEST_F(DdeFolderTest, ServersThatNeedAStandInAtOnceShareOne)
{
    ASSERT_TRUE(folderOpenToOthers(basePath() + "/dde-" + QByteArray::number(::geteuid()), basePath()));
    constexpr int Servers = 64;
    const QList<QByteArray> found = onThreadsAtOnce(Servers, [] { return ddeServiceFolder(true).path; });
    ASSERT_EQ(found.size(), Servers);
    const QSet<QByteArray> folders(found.begin(), found.end());
    // All 64 results hold one distinct path, and it matches what a later call reports.
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(*folders.begin(), ddeServiceFolder(false).path);
    EXPECT_FALSE(folders.begin()->isEmpty());
}

} // namespace
