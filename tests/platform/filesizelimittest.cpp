/*
 * Checks failWritesPastTheFileSizeLimit in forked children that lower only their own file-size
 * limit to 4096 bytes, so the test process keeps its limit. One child fills a file exactly to the
 * limit and then writes again, and expects -1 with EFBIG instead of being ended by SIGXFSZ. The
 * other child starts a shell whose output runs past the limit, and expects that shell to be ended
 * by SIGXFSZ. Each child reports through its exit code or signal, which the parent reads from the
 * wait status.
 */
#include "filesizelimit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Writes past the limit on the size of files fail instead of ending the
// program, and programs it starts meet the limit as usual.
namespace {

constexpr rlim_t limit = 4096;

std::string temporaryFolder()
{
    char name[] = "/tmp/filesizelimit-XXXXXX";
    // mkdtemp fills in the Xs in place; if it fails, the empty name stops each test at its first
    // assertion.
    return ::mkdtemp(name) ? name : "";
}

// Runs `body` in a child with the limit, its file-size signal at the
// default, and gives its wait status.
int inLimitedChild(const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The default disposition means the outcome depends only on what the body's call changes,
        // not on a disposition the child got from the test runner.
        std::signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limits are both 4096. A child that cannot set them exits 120, which keeps
        // that case apart from the body's own codes 121 to 123.
        const rlimit fileSize = {limit, limit};
        ::_exit(::setrlimit(RLIMIT_FSIZE, &fileSize) == 0 ? body() : 120);
    }
    int status = -1;
    // -1 when the fork failed or the wait did not collect this child.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

class FileSizeLimit : public testing::Test
{
protected:
    void TearDown() override
    {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }

    const std::string folder = temporaryFolder();
    const std::string path = folder + "/file";
};

TEST_F(FileSizeLimit, AWritePastItFailsAndTheProgramGoesOn)
{
    ASSERT_FALSE(folder.empty());
    const int status = inLimitedChild([&] {
        failWritesPastTheFileSizeLimit();
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::vector<char> bytes(limit, 'x');
        // The first write fills the file exactly to the limit, so all 4096 bytes must be written.
        if (file < 0 || ::write(file, bytes.data(), bytes.size()) != ssize_t(limit))
            return 121;
        // Any further byte passes the limit, so this write must fail with EFBIG rather than end
        // the child.
        if (::write(file, bytes.data(), bytes.size()) != -1 || errno != EFBIG)
            return 122;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileSizeLimit, AProgramStartedFromItIsEndedByItsSignalAsUsual)
{
    ASSERT_FALSE(folder.empty());
    // exec makes the shell become head, so the signal ends the very process the parent waits for;
    // 8192 bytes is twice the limit.
    const std::string command = "exec head -c " + std::to_string(2 * limit) + " /dev/zero > " + path;
    const int status = inLimitedChild([&] {
        // The test expects the handling set up here not to carry over through exec into the shell.
        failWritesPastTheFileSizeLimit();
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        // Reached only if execl could not start the shell.
        return 123;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
}

} // namespace
