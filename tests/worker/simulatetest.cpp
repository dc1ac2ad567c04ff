/*
 * Runs Simulate against a fake model copied into SimTemp/Simulation<rank> of a fresh job folder,
 * with that folder as the current directory. The tests expect the fake model to write
 * SimTemp/record<k>.txt, describing its working directory, arguments and inputs. They also expect
 * it to react to marker files such as fail<k> and signal<k>. Simulate returns 1 for a run that
 * succeeded and 0 otherwise, and logs to TimeInfo.txt in the job folder. One model watcher is
 * started for the whole suite and passed to every call.
 */
#include "modelwatcher.h"
#include "simulate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Selects the Simulation2 folder that SetUp creates. RANK + 1 names a folder that does not exist.
constexpr int RANK = 2;

std::string readText(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A job directory with "SimTemp/Simulation2" holding the fake model; the test runs inside it.
class SimulateTest : public testing::Test
{
protected:
    // One watcher for the whole test process; it ends with the process.
    static void SetUpTestSuite() { ASSERT_EQ(startModelWatcher(&watcher), 0); }

    void SetUp() override
    {
        char pattern[] = "/tmp/kestrandsim-XXXXXX";
        // mkdtemp rewrites the Xs in pattern in place, so pattern then holds the created path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        work = dir / "SimTemp" / ("Simulation" + std::to_string(RANK));
        fs::create_directories(work);
        fs::copy_file(FAKE_MODEL_PATH, work / "model");
        previous = fs::current_path();
        // Relative paths such as TimeInfo.txt resolve in the job folder from here on. TearDown
        // restores the old directory before removing the folder.
        fs::current_path(dir);
        std::snprintf(desc.executable, sizeof desc.executable, "model");
        std::snprintf(desc.prefix, sizeof desc.prefix, "res_");
        std::snprintf(desc.suffix, sizeof desc.suffix, ".mat");
    }

    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    std::string record(int k) const { return readText(dir / "SimTemp" / ("record" + std::to_string(k) + ".txt")); }

    fs::path dir;
    fs::path work;
    fs::path previous;
    RunDescription desc{};
    static ModelWatcher watcher;
};

// Set to -1 until SetUpTestSuite starts the watcher.
ModelWatcher SimulateTest::watcher = {-1, -1};

TEST_F(SimulateTest, RunsTheModelInItsDirectoryWithLinkedInputs)
{
    std::ofstream(dir / "SimTemp" / "inA5") << "copy five\n";
    std::ofstream(dir / "SimTemp" / "inB5") << "other five\n";
    // A stale inA already sits in the working folder. Simulate must replace it with copy 5, or the
    // model would read the old text.
    std::ofstream(work / "inA") << "left from an earlier run\n";
    desc.inputCount = 2;
    desc.inputs[0] = "inA";
    desc.inputs[1] = "inB";

    // Run 3 uses input copy 5, so the record is record3 while the inputs come from inA5 and inB5.
    EXPECT_EQ(Simulate(&desc, 3, 5, RANK, &watcher), 1);
    const std::string r = record(3);
    EXPECT_NE(r.find("cwd " + fs::canonical(work).string() + "\n"), std::string::npos) << r;
    EXPECT_NE(r.find("arg ../kvin3.txt\n"), std::string::npos) << r;
    EXPECT_NE(r.find("input inA copy five\n"), std::string::npos) << r;
    EXPECT_NE(r.find("input inB other five\n"), std::string::npos) << r;
    struct stat input, copy;
    ASSERT_EQ(stat((work / "inA").c_str(), &input), 0);
    ASSERT_EQ(stat((dir / "SimTemp" / "inA5").c_str(), &copy), 0);
    // Equal inode numbers show that inA refers to the same file as SimTemp/inA5 rather than to a
    // copy of its bytes.
    EXPECT_EQ(input.st_ino, copy.st_ino);
    EXPECT_NE(readText("TimeInfo.txt").find("model -s -f nolog ../kvin3.txt ../res_3.mat"), std::string::npos);
}

TEST_F(SimulateTest, AFailureMarkerFailsTheRun)
{
    std::ofstream(dir / "SimTemp" / "fail4") << "\n";
    // The fail4 marker makes the fake model leave "failure." in its directory, which turns run 4
    // into a failure.
    EXPECT_EQ(Simulate(&desc, 4, 4, RANK, &watcher), 0);
    EXPECT_TRUE(fs::exists(work / "failure."));
}

TEST_F(SimulateTest, AModelKilledByASignalFailsTheRun)
{
    std::ofstream(dir / "SimTemp" / "signal4") << "\n";
    EXPECT_EQ(Simulate(&desc, 4, 4, RANK, &watcher), 0);
    // A model killed by SIGKILL leaves no failure marker, so the run fails only through its exit
    // status, which is logged.
    EXPECT_FALSE(fs::exists(work / "failure."));
    EXPECT_NE(readText("TimeInfo.txt").find("Slave: The model was killed by signal 9."), std::string::npos);
}

TEST_F(SimulateTest, MarkersOfAnEarlierRunAreRemovedFirst)
{
    for (const char *marker : {"failure.", "success.", "status.", "request."})
        std::ofstream(work / marker) << "old\n";
    // The fake model reports whether a failure marker existed when it started. Seeing 0 proves the
    // stale markers were removed before the start.
    EXPECT_EQ(Simulate(&desc, 1, 1, RANK, &watcher), 1);
    EXPECT_NE(record(1).find("staleFailure 0\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(work / "request."));
}

TEST_F(SimulateTest, AnExecutableThatCannotStartFailsTheRun)
{
    std::snprintf(desc.executable, sizeof desc.executable, "nosuchmodel");
    // A missing executable and a file without execute permission must both fail the run, not abort
    // the test.
    EXPECT_EQ(Simulate(&desc, 1, 1, RANK, &watcher), 0);
    std::ofstream(work / "notexecutable") << "data\n";
    std::snprintf(desc.executable, sizeof desc.executable, "notexecutable");
    EXPECT_EQ(Simulate(&desc, 1, 1, RANK, &watcher), 0);
    EXPECT_NE(readText("TimeInfo.txt").find("Slave: Cannot start the model executable"), std::string::npos);
}

TEST_F(SimulateTest, AMissingWorkingDirectoryFailsTheRun)
{
    EXPECT_EQ(Simulate(&desc, 1, 1, RANK + 1, &watcher), 0);
}

} // namespace
