#include "descendants.h"
#include "mpijob.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int EVENT_SECONDS = 60;

// A child that leaves processes in sessions of their own, one of them orphaned by a double fork.
const char ESCAPING_CHILD[] = "setsid sleep 300 & (setsid bash -c 'sleep 300 &' &); sleep 300";

bool awaitProcessCount(const fs::path &directory, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(EVENT_SECONDS);
    while (processesWorkingIn(directory.string()).size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return processesWorkingIn(directory.string()).size() >= count;
}

TEST(Descendants, AreAllEndedAndReapedWhereverTheyMoved)
{
    char pattern[] = "/tmp/kestranddescendants-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path previous = fs::current_path();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::current_path(dir);
    char *const argv[] = {const_cast<char *>("bash"), const_cast<char *>("-c"), const_cast<char *>(ESCAPING_CHILD),
                          nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, "bash", nullptr, nullptr, argv, environ);
    fs::current_path(previous);
    ASSERT_EQ(spawned, 0);
    // The child (bash becomes its last sleep), the new session's sleep and the double fork's orphan.
    EXPECT_TRUE(awaitProcessCount(dir, 3)) << processesWorkingIn(dir.string()).size();
    endDescendants();
    EXPECT_EQ(processesWorkingIn(dir.string()), std::vector<pid_t>());
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left unreaped";
    killProcessesWorkingIn(dir.string());
    fs::remove_all(dir);
}

} // namespace
