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

constexpr int ENDING_SECONDS = 120;

// Runs a model that leaves a process behind, logging as slave 1 in directory.
[[noreturn]] void runLeavingModelUnderForeignProc(const fs::path &directory)
{
    procnum = 1;
    if (chdir(directory.c_str()) != 0)
        _exit(1);
    ModelWatcher watcher{-1, -1};
    char sh[] = "sh";
    char command[] = "-c";
    char script[] = "sleep 300 & exit 0";
    char *const argv[] = {sh, command, script, nullptr};
    int status = 0;
    _exit(runWatched(&watcher, ".", "/bin/sh", argv, &status) == MODEL_ENDED ? 0 : 1);
}

TEST(ModelWatcherTest, SaysWhenProcOfAnotherPidNamespaceCannotNameARunsLeftovers)
{
    char pattern[] = "/tmp/kestrandwatcher-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const int outcome = runInPidNamespace([&dir] { runLeavingModelUnderForeignProc(dir); }, ENDING_SECONDS);
    std::ifstream logFile(dir / "TimeInfo1.txt");
    std::stringstream log;
    log << logFile.rdbuf();
    fs::remove_all(dir);
    if (outcome == NO_PID_NAMESPACE)
        GTEST_SKIP() << "no PID namespace to run in";
    EXPECT_EQ(outcome, 0) << "the model did not run to its end";
    const char *line = "(^|\n)[0-9]+\\.[0-9]{3} Slave: Processes of the run are left that cannot be listed: "
                       "/proc names process [0-9]+ as [0-9]+, so it belongs to another PID namespace\\.\n";
    EXPECT_TRUE(testing::internal::RE::PartialMatch(log.str(), line)) << log.str();
}

} // namespace
