#include "descendants.h"
#include "mpijob.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int EVENT_SECONDS = 60;

// A child that leaves processes in sessions of their own, one of them orphaned by a double fork.
const char ESCAPING_CHILD[] = "setsid sleep 300 & (setsid bash -c 'sleep 300 &' &); sleep 300";

size_t sleepersWorkingIn(const fs::path &directory)
{
    size_t count = 0;
    for (const pid_t pid : processesWorkingIn(directory.string())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "sleep")
            ++count;
    }
    return count;
}

// Waits for the three sleeps, so that no shell between them is still forking.
bool awaitSleepers(const fs::path &directory, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(EVENT_SECONDS);
    size_t seen = sleepersWorkingIn(directory);
    while (seen < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = sleepersWorkingIn(directory);
    }
    return seen >= count;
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
    EXPECT_TRUE(awaitSleepers(dir, 3)) << sleepersWorkingIn(dir);
    endDescendants();
    EXPECT_EQ(processesWorkingIn(dir.string()), std::vector<pid_t>());
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left unreaped";
    killProcessesWorkingIn(dir.string());
    fs::remove_all(dir);
}

} // namespace
