#include "descendants.h"
#include "forkedrun.h"
#include "mpijob.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// This process as /proc names it, which differs from getpid() under a /proc of another PID namespace.
std::string procSelf()
{
    std::error_code error;
    return fs::read_symlink("/proc/self", error).string();
}

// Makes the kernel's per-thread children list vanish for this single-threaded process, as on kernels built
// without them: an empty file system over its /proc/<pid>/task/<pid>, in a mount namespace of its own.
bool hideChildrenLists()
{
    const std::string thread = "/proc/" + procSelf() + "/task/" + procSelf();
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

// More children than a first guess at their number would hold. They hold on after SIGTERM until SIGKILL, each
// counting the SIGTERMs it gets in memory shared with the test.
constexpr int CROWD = 1100;
// Forking the crowd from this sanitized process takes tens of milliseconds a child on a loaded machine.
constexpr int CROWD_SECONDS = 600;
constexpr int HIGHEST_PRIORITY = -20;

int *termsReceived;
int crowdSlot;

void countTerm(int)
{
    __atomic_add_fetch(&termsReceived[crowdSlot], 1, __ATOMIC_SEQ_CST);
}

// In a forked child: starts the crowd, each child knowing its slot from the copy of memory fork gave it, and
// ends it.
[[noreturn]] void endCrowd()
{
    struct sigaction counting = {};
    counting.sa_handler = countTerm;
    int started = 0;
    if (sigaction(SIGTERM, &counting, nullptr) == 0) {
        for (; started < CROWD; ++started) {
            crowdSlot = started;
            const pid_t child = forkRetrying(FORK_RETRY_SECONDS);
            if (child < 0)
                break;
            if (child == 0) {
                // First in line for the processor where allowed, so that on a loaded machine each counts its
                // SIGTERM before the SIGKILL that follows it a second later.
                setpriority(PRIO_PROCESS, 0, HIGHEST_PRIORITY);
                for (;;)
                    pause();
            }
        }
    }
    Leftovers left{};
    const int ended = endDescendants(&left);
    if (started < CROWD)
        _exit(SLEEPERS_MISSING);
    _exit(ended == 0 ? ENDED_ALL : GAVE_UP);
}

TEST(CrowdTest, EachOfManyChildrenIsSentTermOnce)
{
    void *shared = mmap(nullptr, CROWD * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    termsReceived = static_cast<int *>(shared);
    const pid_t ender = fork();
    ASSERT_GE(ender, 0);
    if (ender == 0)
        endCrowd();
    const int outcome = awaitExit(ender, CROWD_SECONDS);
    EXPECT_NE(outcome, SLEEPERS_MISSING) << "the crowd could not be started";
    EXPECT_EQ(outcome, ENDED_ALL);
    std::ostringstream wrong;
    int wrongCount = 0;
    for (int slot = 0; slot < CROWD; ++slot) {
        if (termsReceived[slot] != 1 && wrongCount++ < 8)
            wrong << " child " << slot << ": " << termsReceived[slot];
    }
    EXPECT_EQ(wrongCount, 0) << "children not sent SIGTERM exactly once:" << wrong.str();
    munmap(shared, CROWD * sizeof(int));
}

// A child that holds on after SIGTERM until SIGKILL, and its own child, which comes back to the ending process as
// an orphan only once its parent has been killed, a grace after the ending began.
constexpr int LINEAGE = 2;

// In a forked child: starts the child and grandchild, each counting its SIGTERMs in its slot, and ends them.
[[noreturn]] void endLateOrphan()
{
    struct sigaction counting = {};
    counting.sa_handler = countTerm;
    int ready[2];
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || sigaction(SIGTERM, &counting, nullptr) != 0 || pipe(ready) != 0)
        _exit(SLEEPERS_MISSING);
    crowdSlot = 0;
    const pid_t child = fork();
    if (child < 0)
        _exit(SLEEPERS_MISSING);
    if (child == 0) {
        setpriority(PRIO_PROCESS, 0, HIGHEST_PRIORITY);
        const pid_t grandchild = fork();
        if (grandchild < 0)
            _exit(1);
        if (grandchild == 0) {
            crowdSlot = 1;
            setpriority(PRIO_PROCESS, 0, HIGHEST_PRIORITY);
            if (write(ready[1], "g", 1) != 1)
                _exit(1);
        }
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1)
        _exit(SLEEPERS_MISSING);
    Leftovers left{};
    _exit(endDescendants(&left) == 0 ? ENDED_ALL : GAVE_UP);
}

TEST(LateOrphanTest, IsSentTermOnceLikeTheChildThatLeftIt)
{
    void *shared = mmap(nullptr, LINEAGE * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    termsReceived = static_cast<int *>(shared);
    const pid_t ender = fork();
    ASSERT_GE(ender, 0);
    if (ender == 0)
        endLateOrphan();
    const int outcome = awaitExit(ender, ENDING_SECONDS);
    EXPECT_NE(outcome, SLEEPERS_MISSING) << "the child and grandchild could not be started";
    EXPECT_EQ(outcome, ENDED_ALL);
    EXPECT_EQ(termsReceived[0], 1) << "SIGTERMs of the child";
    EXPECT_EQ(termsReceived[1], 1) << "SIGTERMs of the grandchild, an orphan once its parent was killed";
    munmap(shared, LINEAGE * sizeof(int));
}

// What the process that ends its children saw under a /proc of another PID namespace.
enum ForeignOutcome { NAMED_ONLY_OWN, NAMED_STRANGERS, CLAIMED_NONE_LEFT, UNSAID_WHY };
constexpr int FOREIGN_CHILDREN = 3;

// As PID 1 of a PID namespace of its own, under the /proc mounted outside it (a container that mounts the host's
// /proc): starts children and ends them. Whatever is named as left must be one of them, and when none is named,
// the foreign /proc must be given as the reason.
[[noreturn]] void endChildrenUnderForeignProc(bool withoutChildrenLists)
{
    if (withoutChildrenLists && !hideChildrenLists())
        _exit(NO_PID_NAMESPACE);
    std::set<pid_t> children;
    for (int i = 0; i < FOREIGN_CHILDREN; ++i) {
        const pid_t child = fork();
        if (child == 0)
            for (;;)
                pause();
        children.insert(child);
    }
    Leftovers left{};
    if (endDescendants(&left) == 0)
        _exit(CLAIMED_NONE_LEFT);
    for (int i = 0; i < left.count; ++i)
        if (children.count(left.pids[i]) == 0)
            _exit(NAMED_STRANGERS);
    if (left.count == 0 && (left.unlisted != PROC_OF_OTHER_NAMESPACE || left.self != 1 || left.procSelf <= 1))
        _exit(UNSAID_WHY);
    _exit(NAMED_ONLY_OWN);
}

class ForeignProcTest : public testing::TestWithParam<ChildrenSource>
{};

TEST_P(ForeignProcTest, NamesAndSignalsNoStranger)
{
    const bool withoutChildrenLists = GetParam().withoutChildrenLists;
    const int outcome = runInPidNamespace([withoutChildrenLists] { endChildrenUnderForeignProc(withoutChildrenLists); },
                                          ENDING_SECONDS);
    if (outcome == NO_PID_NAMESPACE)
        GTEST_SKIP() << "no PID namespace to run in";
    EXPECT_NE(outcome, NAMED_STRANGERS) << "processes other than its children were taken for them";
    EXPECT_NE(outcome, UNSAID_WHY) << "the foreign /proc was not given as the reason";
    EXPECT_EQ(outcome, NAMED_ONLY_OWN);
}

INSTANTIATE_TEST_SUITE_P(ChildrenSources, ForeignProcTest,
                         testing::Values(ChildrenSource{"ChildrenLists", false},
                                         ChildrenSource{"ProcessTableOnly", true}),
                         [](const testing::TestParamInfo<ChildrenSource> &info) {
                             return std::string(info.param.name);
                         });

// What the process that ends its children saw under the /proc of a PID namespace it is not in.
enum UnrelatedOutcome { SIGNALLED_NONE, SIGNALLED_SOME, CLAIMED_ENDED, UNSAID, NO_OTHER_PROC = NO_PID_NAMESPACE };
// Enough for the pids of the other namespace to run past those of its own children, its helper and that
// namespace's first process here.
constexpr int STRANGERS = 8;

bool stillRunning(pid_t child)
{
    return waitpid(child, nullptr, WNOHANG) == 0;
}

// As PID 1 of a PID namespace of its own, under the /proc of another namespace that it is not in, where the
// strangers' parent is also named 1: starts children and ends them. It must signal none, and say why.
[[noreturn]] void endChildrenUnderUnrelatedProc()
{
    std::vector<pid_t> own;
    for (int i = 0; i < FOREIGN_CHILDREN; ++i) {
        const pid_t child = fork();
        if (child == 0)
            for (;;)
                pause();
        own.push_back(child);
    }
    const pid_t strangersParent = enterProcOfAnotherPidNamespace(STRANGERS);
    if (strangersParent < 0)
        _exit(NO_OTHER_PROC);
    Leftovers left{};
    const int ended = endDescendants(&left);
    bool signalled = !stillRunning(strangersParent);
    for (const pid_t child : own)
        signalled = signalled || !stillRunning(child);
    if (signalled)
        _exit(SIGNALLED_SOME);
    if (ended == 0)
        _exit(CLAIMED_ENDED);
    _exit(left.count == 0 && left.unlisted == PROC_UNPROVEN && left.self == 1 ? SIGNALLED_NONE : UNSAID);
}

TEST(UnrelatedProcTest, SignalsNoneAndSaysWhy)
{
    const int outcome = runInPidNamespace(endChildrenUnderUnrelatedProc, ENDING_SECONDS);
    if (outcome == NO_OTHER_PROC)
        GTEST_SKIP() << "no PID and mount namespaces to make another /proc in (they need root)";
    EXPECT_NE(outcome, SIGNALLED_SOME) << "processes were signalled under a /proc not shown to be its own";
    EXPECT_NE(outcome, CLAIMED_ENDED) << "its children were said to have ended";
    EXPECT_NE(outcome, UNSAID) << "the unproven /proc was not given as the reason";
    EXPECT_EQ(outcome, SIGNALLED_NONE);
}

} // namespace
