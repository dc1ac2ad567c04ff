#include "descendants.h"
#include "mpijob.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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
constexpr int ENDING_SECONDS = 120;

// A child that leaves processes in sessions of their own, one of them orphaned by a double fork, and one that
// ignores SIGTERM.
const char ESCAPING_CHILD[] = "setsid sleep 300 & (setsid bash -c 'sleep 300 &' &); "
                              "setsid sh -c 'trap \"\" TERM; sleep 300' & sleep 300";
constexpr size_t ESCAPING_SLEEPERS = 4;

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

// What the process that ends its descendants saw, as its exit status.
enum Outcome { ENDED_ALL, SLEEPERS_MISSING, GAVE_UP, PROCESSES_LEFT, CHILD_UNREAPED, CANNOT_HIDE_LISTS = 77 };

// Makes the kernel's per-thread children list vanish for this single-threaded process, as on kernels built
// without them: an empty file system over its /proc/<pid>/task/<pid>, in a mount namespace of its own.
bool hideChildrenLists()
{
    const std::string thread = "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid());
    if (unshare(CLONE_NEWNS) != 0)
        return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("tmpfs", thread.c_str(), "tmpfs", 0, nullptr) != 0)
        return false;
    return access(thread.c_str(), F_OK) == 0 && access((thread + "/children").c_str(), F_OK) != 0;
}

// In a forked child: becomes a subreaper, starts the escaping child in directory and ends all it left.
[[noreturn]] void endEscapedDescendants(const fs::path &directory, bool withoutChildrenLists)
{
    if (withoutChildrenLists && !hideChildrenLists())
        _exit(CANNOT_HIDE_LISTS);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || chdir(directory.c_str()) != 0)
        _exit(SLEEPERS_MISSING);
    char *const argv[] = {const_cast<char *>("bash"), const_cast<char *>("-c"), const_cast<char *>(ESCAPING_CHILD),
                          nullptr};
    pid_t child = -1;
    if (posix_spawnp(&child, "bash", nullptr, nullptr, argv, environ) != 0
        || !awaitSleepers(directory, ESCAPING_SLEEPERS))
        _exit(SLEEPERS_MISSING);
    Leftovers left{};
    if (endDescendants(&left) != 0)
        _exit(GAVE_UP);
    if (processesWorkingIn(directory.string()) != std::vector<pid_t>{getpid()})
        _exit(PROCESSES_LEFT);
    _exit(waitpid(-1, nullptr, WNOHANG) == -1 ? ENDED_ALL : CHILD_UNREAPED);
}

// The exit status of pid, or -1 when it had not ended within `seconds` (it is killed then).
int awaitExit(pid_t pid, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ChildrenSource
{
    const char *name;
    bool withoutChildrenLists;
};

void PrintTo(const ChildrenSource &source, std::ostream *out)
{
    *out << source.name;
}

class DescendantsTest : public testing::TestWithParam<ChildrenSource>
{};

TEST_P(DescendantsTest, AreAllEndedAndReapedWhereverTheyMoved)
{
    char pattern[] = "/tmp/kestranddescendants-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const pid_t ender = fork();
    ASSERT_GE(ender, 0);
    if (ender == 0)
        endEscapedDescendants(dir, GetParam().withoutChildrenLists);
    const int outcome = awaitExit(ender, ENDING_SECONDS);
    killProcessesWorkingIn(dir.string());
    fs::remove_all(dir);
    if (outcome == CANNOT_HIDE_LISTS)
        GTEST_SKIP() << "no mount namespace to hide the children lists in";
    EXPECT_NE(outcome, -1) << "ending the descendants did not come to an end";
    EXPECT_NE(outcome, SLEEPERS_MISSING) << "the escaping child did not start its sleeps";
    EXPECT_NE(outcome, GAVE_UP) << "processes that can end were given up";
    EXPECT_NE(outcome, PROCESSES_LEFT) << "a descendant outlived the ending";
    EXPECT_NE(outcome, CHILD_UNREAPED) << "a child is left unreaped";
    EXPECT_EQ(outcome, ENDED_ALL);
}

INSTANTIATE_TEST_SUITE_P(ChildrenSources, DescendantsTest,
                         testing::Values(ChildrenSource{"ChildrenLists", false},
                                         ChildrenSource{"ProcessTableOnly", true}),
                         [](const testing::TestParamInfo<ChildrenSource> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
