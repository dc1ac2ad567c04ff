/*
 * Tests isPrivateFolder and makePrivateFolder against whatever each case plants at base/folder,
 * inside a fresh temporary folder. A case may plant nothing, a private folder, a folder opened to
 * others, one owned by another user, a symlink to a private folder or a plain file. The table
 * gives what isPrivateFolder should answer before the call and what makePrivateFolder should
 * return. Afterwards isPrivateFolder must agree with whether the result was Ready. A separate test
 * checks NotMade and errno when the parent folder is missing.
 */
#include "privatefolder.h"

#include "caselabel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user and group the AnotherUsers case gives its folder to; chown to it needs root.
constexpr uid_t Nobody = 65534;

struct FolderCase
{
    std::string label;
    // Puts something at `path` before the checks; false when it could not.
    bool (*plant)(const std::string &path, const std::string &base);
    // Set when planting needs root; such cases are skipped for any other user.
    bool needsRoot;
    // What isPrivateFolder should answer before makePrivateFolder runs.
    bool isPrivate;
    // What makePrivateFolder should return; Ready also requires the folder to count as private
    // afterwards.
    PrivateFolder made;
};

bool nothing(const std::string &, const std::string &)
{
    return true;
}

bool privateFolder(const std::string &path, const std::string &)
{
    return ::mkdir(path.c_str(), 0700) == 0;
}

bool folderOpenToOthers(const std::string &path, const std::string &)
{
    // Made private first and then widened with chmod, so the final mode is exactly 0755 whatever
    // the umask.
    return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), 0755) == 0;
}

bool anotherUsersFolder(const std::string &path, const std::string &)
{
    return ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), Nobody, Nobody) == 0;
}

bool symlinkToAPrivateFolder(const std::string &path, const std::string &base)
{
    // The target lies inside base so TearDown removes it as well; only the link stands at the
    // path.
    const std::string target = base + "/elsewhere";
    return ::mkdir(target.c_str(), 0700) == 0 && ::symlink(target.c_str(), path.c_str()) == 0;
}

bool plainFile(const std::string &path, const std::string &)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    // O_EXCL fails if something is already there, so the plant reports false rather than reuse it.
    return fd >= 0 && ::close(fd) == 0;
}

class InTemporaryFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/privatefolder-XXXXXX";
        // mkdtemp replaces the Xs in the string's own buffer; on failure the message gives the
        // reason.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        base = pattern;
    }

    void TearDown() override
    {
        // Skips removal when SetUp stopped before base was set.
        if (!base.empty())
            std::filesystem::remove_all(base);
    }

    std::string base;
};

class PrivateFolderTest : public InTemporaryFolder, public testing::WithParamInterface<FolderCase>
{
};

TEST_P(PrivateFolderTest, OnlyARealFolderOfThisUserClosedToOthersIsUsed)
{
    const FolderCase &c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder for another user";
    const std::string path = base + "/folder";
    ASSERT_TRUE(c.plant(path, base));

    EXPECT_EQ(isPrivateFolder(path.c_str()), c.isPrivate);
    // Missing and Private end Ready. Every other case is refused with NotPrivate, and whatever
    // then stands at the path must still not count as private.
    EXPECT_EQ(makePrivateFolder(path.c_str()), c.made);
    EXPECT_EQ(isPrivateFolder(path.c_str()), c.made == PrivateFolder::Ready) << "what stands there afterwards";
}

INSTANTIATE_TEST_SUITE_P(Planted, PrivateFolderTest,
                         testing::Values(FolderCase{"Missing", nothing, false, false, PrivateFolder::Ready},
                                         FolderCase{"Private", privateFolder, false, true, PrivateFolder::Ready},
                                         FolderCase{"OpenToOthers", folderOpenToOthers, false, false,
                                                    PrivateFolder::NotPrivate},
                                         FolderCase{"AnotherUsers", anotherUsersFolder, true, false,
                                                    PrivateFolder::NotPrivate},
                                         FolderCase{"SymlinkToAPrivateFolder", symlinkToAPrivateFolder, false, false,
                                                    PrivateFolder::NotPrivate},
                                         FolderCase{"PlainFile", plainFile, false, false, PrivateFolder::NotPrivate}),
                         CaseLabel());

TEST_F(InTemporaryFolder, NotMadeWhereItsParentIsMissing)
{
    const std::string path = base + "/missing/folder";
    // The parent base/missing does not exist, so the folder cannot be made.
    EXPECT_EQ(makePrivateFolder(path.c_str()), PrivateFolder::NotMade);
    EXPECT_EQ(errno, ENOENT) << "the reason is left in errno for the message";
}

} // namespace
