/*
 * Checks what a slave logs when a run's model leaves a process behind and /proc is not the one of
 * the slave's PID namespace. Each parameter forks the slave through runInPidNamespace in a fresh
 * temporary directory, where it either stays under the /proc of an ancestor namespace or moves to
 * another namespace's /proc. The slave runs a shell that backgrounds a sleep and exits. The parent
 * then reads TimeInfo1.txt and matches it against the parameter's expected line. The test is
 * skipped when no namespaces can be made.
 */
#include "forkedrun.h"
#include "modelwatcher.h"
#include "worklog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Time runInPidNamespace gives the forked slave to end.
constexpr int ENDING_SECONDS = 120;

// A /proc that is not the one of the slave's PID namespace, and what the slave's log must say under it.
struct OtherProc
{
    // Names the test instance and is what PrintTo prints for the parameter.
    const char *label;
    // Whether the slave is in the namespace of that /proc, which then names it by another pid.
    bool ofAnAncestor;
    // Regular expression that must partly match the slave's log.
    const char *logLine;
};

void PrintTo(const OtherProc &proc, std::ostream *out)
{
    *out << proc.label;
}

// Runs a model that leaves a process behind, logging as slave 1 in directory.
[[noreturn]] void runLeavingModelUnderOtherProc(const fs::path &directory, bool ofAnAncestor)
{
    procnum = 1;
    if (chdir(directory.c_str()) != 0)
        _exit(1);
    // A failure to switch /proc exits with NO_PID_NAMESPACE, which the parent turns into a skip
    // rather than a failure.
    if (!ofAnAncestor && enterProcOfAnotherPidNamespace(0) < 0)
        _exit(NO_PID_NAMESPACE);
    ModelWatcher watcher{-1, -1};
    char sh[] = "sh";
    char command[] = "-c";
    // The background sleep outlives sh, which exits at once with 0, so a process of the run is
    // left over.
    char script[] = "sleep 300 & exit 0";
    char *const argv[] = {sh, command, script, nullptr};
    int status = 0;
    // Exits 0 only when runWatched reports MODEL_ENDED; any other result shows as outcome 1.
    _exit(runWatched(&watcher, ".", "/bin/sh", argv, &status) == MODEL_ENDED ? 0 : 1);
}

class ModelWatcherTest : public testing::TestWithParam<OtherProc>
{};

TEST_P(ModelWatcherTest, SaysWhenProcOfAnotherPidNamespaceCannotNameARunsLeftovers)
{
    char pattern[] = "/tmp/kestrandwatcher-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const bool ofAnAncestor = GetParam().ofAnAncestor;
    const int outcome = runInPidNamespace([&dir, ofAnAncestor] { runLeavingModelUnderOtherProc(dir, ofAnAncestor); },
                                          ENDING_SECONDS);
    std::ifstream logFile(dir / "TimeInfo1.txt");
    std::stringstream log;
    log << logFile.rdbuf();
    // The directory is removed before any expectation or skip returns, so it does not stay behind.
    fs::remove_all(dir);
    if (outcome == NO_PID_NAMESPACE)
        GTEST_SKIP() << "no PID and mount namespaces to run in (they need root)";
    EXPECT_EQ(outcome, 0) << "the model did not run to its end";
    // The (^|\n) at the start of each pattern makes the expected text begin a log line.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(log.str(), GetParam().logLine)) << log.str();
}

INSTANTIATE_TEST_SUITE_P(
    Procs, ModelWatcherTest,
    testing::Values(OtherProc{"OfAnAncestorNamespace", true,
                              "(^|\n)[0-9]+\\.[0-9]{3} Slave: Processes of the run are left that cannot be listed: "
                              "/proc names process [0-9]+ as [0-9]+, so it belongs to another PID namespace\\.\n"},
                    OtherProc{"OfANamespaceItIsNotIn", false,
                              "(^|\n)[0-9]+\\.[0-9]{3} Slave: Processes of the run are left unsignalled: /proc does "
                              "not show that it belongs to the PID namespace of process [0-9]+\\.\n"}),
    [](const testing::TestParamInfo<OtherProc> &info) { return std::string(info.param.label); });

} // namespace
