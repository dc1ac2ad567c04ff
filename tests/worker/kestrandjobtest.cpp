// kestrand end to end: mpirun -np 4 (a master and three slaves) against the controller stand-in.
#include "mpijob.h"
#include "swarmdesk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The job is launched with this many MPI ranks; rank 0 is the master and ranks 1 to SLAVES are the
// slaves, so SLAVES is 3 and SetUp makes SimTemp/Simulation1 to Simulation3.
constexpr int PROCESSES = 4;
constexpr int SLAVES = PROCESSES - 1;
// JOB_SECONDS bounds each job.wait; EVENT_SECONDS bounds every polling helper below, which checks
// every 20 ms and once more after the deadline.
constexpr int JOB_SECONDS = 120;
constexpr int EVENT_SECONDS = 60;
// Longer than the master's bound on a command frame that does not complete.
constexpr int STALLED_REPLY_MS = 120000;
// Replies use the same framing that runCommand builds: "#", then the length of the rest, then the
// fields and "#$#". "#OK#$#" is 6 characters long, hence "#6"; "#ERROR#$#" is 9 and "#FAILURE#$#"
// is 11.
const std::string OK = "#6#OK#$#";
const std::string ERROR = "#9#ERROR#$#";
const std::string FAILURE = "#11#FAILURE#$#";

// What the model wrote to SimTemp/record<k>.txt for run k, as parsed by KestrandJobTest::record.
// The pgid tells whether the model ran in a process group apart from its slave, and staleFailure
// is true only when the file's staleFailure line reads exactly "1".
struct Record
{
    int pid = 0;
    int ppid = 0;
    int pgid = 0;
    std::string cwd;
    bool staleFailure = false;
    std::vector<std::string> args;
    std::map<std::string, std::string> inputs;
};

// The fields of an "R" batch command, in the order runCommand writes them. count is the number of
// runs in the batch; inputs are sent after their count.
struct RunRequest
{
    explicit RunRequest(int n)
        : count(n)
    {}
    int count;
    std::string executable = "model";
    std::string prefix = "res_";
    std::string suffix = ".mat";
    int finalFlag = 0;
    int multiFlag = 0;
    int copyStep = 0;
    int copyExtra = 0;
    std::vector<std::string> inputs;
};

// Builds "#<length>" followed by the body, where the length counts only the body. For
// RunRequest(1) the fields are R, 1, model, res_, .mat and five zeros, so the body
// "#R#1#model#res_#.mat#0#0#0#0#0#$#" is 4 + 6 + 5 + 5 + 10 + 3 = 33 characters and the frame
// starts "#33#R#1".
std::string runCommand(const RunRequest &run)
{
    std::string body;
    std::vector<std::string> fields = {"R",
                                       std::to_string(run.count),
                                       run.executable,
                                       run.prefix,
                                       run.suffix,
                                       std::to_string(run.finalFlag),
                                       std::to_string(run.multiFlag),
                                       std::to_string(run.copyStep),
                                       std::to_string(run.copyExtra),
                                       std::to_string(run.inputs.size())};
    fields.insert(fields.end(), run.inputs.begin(), run.inputs.end());
    for (const auto &field : fields)
        body += "#" + field;
    body += "#$#";
    return "#" + std::to_string(body.size()) + body;
}

// A missing or unreadable file yields "", which processGone and record rely on.
std::string readText(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// A process counts as gone when /proc has no stat for it (ended and reaped) or its state letter is
// Z (ended but not yet reaped). The command name in parentheses may itself hold ')' or spaces, so
// the state is found two characters after the last ')'.
bool processGone(int pid)
{
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
}

bool awaitProcessGone(int pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(EVENT_SECONDS);
    while (!processGone(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return processGone(pid);
}

bool awaitFile(const fs::path &path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(EVENT_SECONDS);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path);
}

// Waits until processesWorkingIn reports at least count processes for directory, or EVENT_SECONDS
// pass.
bool awaitProcessCount(const fs::path &directory, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(EVENT_SECONDS);
    while (processesWorkingIn(directory.string()).size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return processesWorkingIn(directory.string()).size() >= count;
}

// The process must exist. In /proc/<pid>/stat the state, parent pid and process group follow the
// parenthesised name, so the third number read after the last ')' is the group.
int processGroup(int pid)
{
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    int ppid = 0;
    int pgid = 0;
    fields >> state >> ppid >> pgid;
    return pgid;
}

// Times the process's main thread gave up the processor of its own accord: each sleep or blocking wait.
long voluntarySwitches(int pid)
{
    // task/<pid> is the thread whose id equals the pid, so these counts cover only the main
    // thread, not the whole process.
    std::istringstream status(readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// Each test gets its own temporary folder with SimTemp/Simulation<rank> for each slave, each
// holding a copy of FAKE_MODEL_PATH named "model". The slaves run their models in these folders,
// and the helpers read what the models leave in SimTemp.
class KestrandJobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the XXXXXX in place, so pattern then names the folder it made.
        char pattern[] = "/tmp/kestrandjob-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (int rank = 1; rank <= SLAVES; ++rank) {
            const fs::path work = simTemp() / ("Simulation" + std::to_string(rank));
            fs::create_directories(work);
            fs::copy_file(FAKE_MODEL_PATH, work / "model");
        }
    }

    void TearDown() override
    {
        // A job still running means the test itself did not wait for it; the message reports
        // whatever job.wait(0) returns.
        if (job.running())
            ADD_FAILURE() << "mpirun still ran at the end of the test; killed: " << job.wait(0);
        // Waits first for processes working under the folder to end, and only then kills what is
        // left, so stragglers count as a failure but still cannot reach later tests or block
        // remove_all.
        EXPECT_EQ(awaitProcessesEnded(dir.string(), EVENT_SECONDS), std::vector<pid_t>()) << "processes left behind";
        killProcessesWorkingIn(dir.string());
        // Sanitizer reports are read before the folder is removed; each report's text is printed
        // as its own failure.
        EXPECT_EQ(sanitizerReports(dir.string()), std::vector<std::string>());
        for (const auto &report : sanitizerReports(dir.string()))
            ADD_FAILURE() << readText(report);
        fs::remove_all(dir);
    }

    fs::path simTemp() const { return dir / "SimTemp"; }

    // An ASSERT here only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    // mpirun is started first, and swarmdesk.startJob returns "" once the job has connected.
    void startJob()
    {
        ASSERT_TRUE(job.start(PROCESSES, dir.string(), swarmdesk.port()));
        ASSERT_EQ(swarmdesk.startJob(PROCESSES), "");
    }

    void finishJob()
    {
        // "F" must get OK, and afterwards mpirun must exit with status 0 within JOB_SECONDS.
        EXPECT_EQ(swarmdesk.command(controllerFrame({"F"})), OK);
        EXPECT_EQ(job.wait(JOB_SECONDS), 0);
    }

    // Runs a batch after removing the records of earlier ones.
    std::string batch(const RunRequest &run)
    {
        // Records from an earlier batch would let record(k) read stale data. rfind with position 0
        // is a prefix test, so only files whose names start with "record" are removed.
        for (const auto &entry : fs::directory_iterator(simTemp()))
            if (entry.path().filename().string().rfind("record", 0) == 0)
                fs::remove(entry.path());
        return swarmdesk.command(runCommand(run));
    }

    Record record(int k) const
    {
        Record r;
        std::istringstream in(readText(simTemp() / ("record" + std::to_string(k) + ".txt")));
        std::string key;
        while (in >> key) {
            std::string rest;
            std::getline(in, rest);
            rest = rest.empty() ? rest : rest.substr(1);
            if (key == "pid")
                r.pid = std::stoi(rest);
            else if (key == "ppid")
                r.ppid = std::stoi(rest);
            else if (key == "pgid")
                r.pgid = std::stoi(rest);
            else if (key == "cwd")
                r.cwd = rest;
            else if (key == "staleFailure")
                r.staleFailure = rest == "1";
            else if (key == "arg")
                r.args.push_back(rest);
            else if (key == "input")
                r.inputs[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
        }
        return r;
    }

    // The number of distinct folders tells how many slaves served runs 1 to runs.
    std::set<std::string> workingDirectories(int runs) const
    {
        std::set<std::string> dirs;
        for (int k = 1; k <= runs; ++k)
            dirs.insert(record(k).cwd);
        return dirs;
    }

    fs::path failureList() const { return simTemp() / "SimulationFailureIndices.txt"; }

    // Puts a bash script in every slave's folder as its model.
    void installScriptModel(const std::string &body)
    {
        for (int rank = 1; rank <= SLAVES; ++rank) {
            const fs::path model = simTemp() / ("Simulation" + std::to_string(rank)) / "model";
            fs::remove(model);
            writeText(model, "#!/bin/bash\n" + body);
            fs::permissions(model, fs::perms::owner_all);
        }
    }

    // The markers "success." left in the slaves' folders.
    std::vector<std::string> successMarkers() const
    {
        std::vector<std::string> found;
        for (int rank = 1; rank <= SLAVES; ++rank) {
            const fs::path marker = simTemp() / ("Simulation" + std::to_string(rank)) / "success.";
            if (fs::exists(marker))
                found.push_back(marker.string());
        }
        return found;
    }

    // The slave rank whose working directory the run had.
    static int rankOf(const Record &r) { return std::stoi(r.cwd.substr(r.cwd.rfind("Simulation") + 10)); }

    // dir is the test's temporary folder; swarmdesk receives the job's connections and carries
    // commands to the master; job is the mpirun process.
    fs::path dir;
    Swarmdesk swarmdesk;
    MpiJob job;
};

TEST_F(KestrandJobTest, FinishOnAFreshJobTerminatesEverySlave)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    // Each of the three slaves must greet with "#5#S#$#", where "#S#$#" is 5 characters.
    EXPECT_EQ(swarmdesk.slaveHellos, std::vector<std::string>(SLAVES, "#5#S#$#"));
    EXPECT_NE(swarmdesk.masterHello.find("#M#"), std::string::npos);
    finishJob();
    // Every rank writes TimeInfo<rank>.txt. Its first line must start with seconds given to three
    // decimals, and the log must hold the rank's closing message.
    for (int rank = 0; rank < PROCESSES; ++rank) {
        const std::string log = readText(dir / ("TimeInfo" + std::to_string(rank) + ".txt"));
        EXPECT_TRUE(testing::internal::RE::PartialMatch(log, "^[0-9]+\\.[0-9]{3} ")) << log;
        EXPECT_NE(log.find(rank == 0 ? "Master (end): Leaving." : "Slave: Terminate tag received."),
                  std::string::npos)
            << log;
    }
}

TEST_F(KestrandJobTest, BatchesRunEveryNumberAndReportFailures)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    // Copies of input inA numbered from 1 to 21, with gaps; the multi-run case below relies on 15
    // and 18 being absent.
    for (int c : {1, 2, 5, 9, 12, 13, 17, 21, 3, 4, 6, 7})
        writeText(simTemp() / ("inA" + std::to_string(c)), "A" + std::to_string(c));
    // A failure list left over from earlier, which a zero-run batch must remove.
    writeText(failureList(), "99\n");

    SCOPED_TRACE("n = 0 removes an old failure list");
    EXPECT_EQ(batch(RunRequest(0)), OK);
    EXPECT_FALSE(fs::exists(failureList()));
    EXPECT_FALSE(fs::exists(simTemp() / "record1.txt"));

    SCOPED_TRACE("n < S: single runs with a final state, inputs from copy k");
    RunRequest few(2);
    few.finalFlag = 1;
    few.inputs = {"inA"};
    EXPECT_EQ(batch(few), OK);
    // Two runs with fewer runs than slaves land in two different slave folders.
    EXPECT_EQ(workingDirectories(2).size(), 2u);
    for (int k = 1; k <= 2; ++k) {
        const Record r = record(k);
        const std::string n = std::to_string(k);
        // With finalFlag 1, each single run gets "-f" and the path of its own final-state file;
        // paths are relative to the slave's folder, hence "../".
        EXPECT_EQ(r.args, (std::vector<std::string>{"model", "-s", "-f", "../kvfinal" + n + ".txt",
                                                    "../kvin" + n + ".txt", "../res_" + n + ".mat"}));
        // Single run k must have been given copy k of inA.
        EXPECT_EQ(r.inputs.count("inA") ? r.inputs.at("inA") : "<missing>", "A" + n);
        EXPECT_FALSE(r.staleFailure);
    }

    SCOPED_TRACE("n > S: multi runs with copy indices (k - 1) * 3 + min(2, k - 1) + 1");
    RunRequest many(7);
    many.multiFlag = 1;
    many.copyStep = 3;
    many.copyExtra = 2;
    many.inputs = {"inA"};
    EXPECT_EQ(batch(many), OK);
    // Seven runs across three slaves mean every slave's folder served at least one run.
    EXPECT_EQ(workingDirectories(7).size(), static_cast<size_t>(SLAVES));
    // (k - 1) * 3 + min(2, k - 1) + 1 gives 1, 5, 9, 12, 15, 18, 21 for k = 1 to 7; for example k
    // = 3 gives 6 + 2 + 1 = 9 and k = 5 gives 12 + 2 + 1 = 15.
    const int copies[] = {1, 5, 9, 12, 15, 18, 21};
    for (int k = 1; k <= 7; ++k) {
        const Record r = record(k);
        const std::string n = std::to_string(k);
        EXPECT_EQ(r.args, (std::vector<std::string>{"model", "-M", "-1", "../MultIn" + n + ".csv", "-2",
                                                    "../MultOutHeader" + n + ".csv", "-3", "../res_" + n + ".mat",
                                                    "../kvin" + n + ".txt"}));
        // Where no inA copy with the computed number exists (15 and 18 here), the run must have
        // got no inA at all.
        EXPECT_EQ(r.inputs.count("inA") ? r.inputs.at("inA") : "<missing>",
                  fs::exists(simTemp() / ("inA" + std::to_string(copies[k - 1]))) ? "A" + std::to_string(copies[k - 1])
                                                                                   : "<missing>");
    }

    SCOPED_TRACE("failed runs give FAILURE and the failure list; final flag 0 gives nolog");
    // The runs with these marker files present must fail.
    writeText(simTemp() / "fail2", "");
    writeText(simTemp() / "fail4", "");
    EXPECT_EQ(batch(RunRequest(5)), FAILURE);
    // With finalFlag 0, "nolog" takes the place of the final-state file, the fourth argument.
    EXPECT_EQ(record(3).args.at(3), "nolog");
    // The list must name runs 2 and 4 once each in any order; a multiset keeps a duplicate line
    // visible.
    std::multiset<std::string> listed;
    std::istringstream lines(readText(failureList()));
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    EXPECT_EQ(listed, (std::multiset<std::string>{"2", "4"}));

    fs::remove(simTemp() / "fail2");
    fs::remove(simTemp() / "fail4");

    SCOPED_TRACE("a run killed by a signal before it leaves a marker failed");
    writeText(simTemp() / "signal3", "");
    EXPECT_EQ(batch(RunRequest(4)), FAILURE);
    // Only run 3 is listed, which also shows that the list from the previous batch was rewritten
    // rather than appended to.
    EXPECT_EQ(readText(failureList()), "3\n");
    fs::remove(simTemp() / "signal3");

    SCOPED_TRACE("results may lie in sub-folders of SimTemp");
    RunRequest nested(2);
    nested.prefix = "results/res_";
    nested.suffix = "/out.mat";
    EXPECT_EQ(batch(nested), OK);
    // The result path keeps the sub-folder from the prefix and the one from the suffix:
    // "results/res_" + "2" + "/out.mat", relative to the slave's folder.
    EXPECT_EQ(record(2).args.back(), "../results/res_2/out.mat");

    SCOPED_TRACE("a stale failure marker is removed before each run; success removes the list");
    // Each slave's folder gets an old failure marker; if it survived into a run, that run would
    // read as failed.
    for (int rank = 1; rank <= SLAVES; ++rank)
        writeText(simTemp() / ("Simulation" + std::to_string(rank)) / "failure.", "old\n");
    EXPECT_EQ(batch(RunRequest(3)), OK);
    EXPECT_FALSE(record(1).staleFailure);
    EXPECT_FALSE(fs::exists(failureList()));

    SCOPED_TRACE("a failure list that cannot be removed gives ERROR");
    // A folder with something inside sits where the failure list goes, so the list cannot be
    // removed and the batch must answer ERROR.
    fs::create_directories(failureList() / "blocker");
    EXPECT_EQ(batch(RunRequest(1)), ERROR);
    fs::remove_all(failureList());
    finishJob();
}

TEST_F(KestrandJobTest, FaultyCommandsAreRefusedAndTheNextIsServed)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    // pieces are sent as separate writes from the source address; reply is the expected answer,
    // where "" means none at all.
    struct Fault
    {
        const char *label;
        std::vector<std::string> pieces;
        const char *source;
        std::string reply;
    };
    RunRequest slash(1);
    slash.executable = "../model";
    RunRequest dots(1);
    dots.inputs = {".."};
    RunRequest longSuffix(1);
    longSuffix.suffix = std::string(100, 's');
    RunRequest absolutePrefix(1);
    absolutePrefix.prefix = "/tmp/res_";
    RunRequest prefixLeaving(1);
    prefixLeaving.prefix = "results/../../res_";
    RunRequest suffixLeaving(1);
    suffixLeaving.suffix = "/../../out.mat";
    // A well-formed one-run frame that several cases cut up or resend.
    const std::string frame = runCommand(RunRequest(1));
    const Fault faults[] = {
        {"length not a number", {"#x#R#1#$#"}, "127.0.0.1", ERROR},
        {"no closing #$#", {"#5#R#1#"}, "127.0.0.1", ERROR},
        {"over-long frame", {"#5000#R#1" + std::string(4990, ' ') + "#$#"}, "127.0.0.1", ERROR},
        {"cut short", {frame.substr(0, 10)}, "127.0.0.1", ERROR},
        {"executable with a slash", {runCommand(slash)}, "127.0.0.1", ERROR},
        {"input named ..", {runCommand(dots)}, "127.0.0.1", ERROR},
        {"suffix over 99 characters", {runCommand(longSuffix)}, "127.0.0.1", ERROR},
        {"absolute result prefix", {runCommand(absolutePrefix)}, "127.0.0.1", ERROR},
        {"result prefix leaving the folder", {runCommand(prefixLeaving)}, "127.0.0.1", ERROR},
        {"result suffix leaving the folder", {runCommand(suffixLeaving)}, "127.0.0.1", ERROR},
        {"description without fields", {controllerFrame({"R", "1"})}, "127.0.0.1", ERROR},
        {"foreign address", {frame}, "127.0.0.2", ""},
        {"frame split over two writes", {frame.substr(0, 7), frame.substr(7)}, "127.0.0.1", OK},
    };
    // Record1.txt is removed before each case, so afterwards it exists only if the master ran the
    // command, which must happen exactly when the reply is OK.
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.label);
        fs::remove(simTemp() / "record1.txt");
        const int connection = swarmdesk.sendCommand(fault.pieces, fault.source);
        if (fault.label == std::string("cut short"))
            shutdown(connection, SHUT_WR);
        EXPECT_EQ(swarmdesk.awaitReply(connection), fault.reply);
        EXPECT_EQ(fs::exists(simTemp() / "record1.txt"), fault.reply == OK);
    }

    SCOPED_TRACE("a missing executable is a failed run");
    RunRequest missing(2);
    missing.executable = "nosuchmodel";
    EXPECT_EQ(batch(missing), FAILURE);
    // Both runs are listed, as "1\n2\n", which is 4 bytes.
    EXPECT_EQ(readText(failureList()).size(), 4u);
    finishJob();
}

TEST_F(KestrandJobTest, UnknownCommandEndsTheWholeJob)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    // An unknown command gets no reply, yet the job still ends with status 0 and the master logs
    // why.
    EXPECT_EQ(swarmdesk.command(controllerFrame({"X"})), "");
    EXPECT_EQ(job.wait(JOB_SECONDS), 0);
    EXPECT_NE(readText(dir / "TimeInfo0.txt").find("Unkown command for master."), std::string::npos);
}

TEST_F(KestrandJobTest, AJobWithoutSlavesEndsAtOnce)
{
    // A single process leaves the master without slaves; it must log this and end with status 0,
    // with no startJob handshake.
    ASSERT_TRUE(job.start(1, dir.string(), swarmdesk.port()));
    EXPECT_EQ(job.wait(JOB_SECONDS), 0);
    EXPECT_NE(readText(dir / "TimeInfo0.txt").find("Master: A job needs 1 to 32 slaves."), std::string::npos);
}

TEST_F(KestrandJobTest, SlaveKilledMidBatchEndsTheJobAndItsModelGroup)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    // These files keep the model running and have it record the pid of a child it started in
    // child<k>.txt; the test relies on both.
    writeText(simTemp() / "hold", "");
    writeText(simTemp() / "spawn", "");
    const int connection = swarmdesk.sendCommand({runCommand(RunRequest(SLAVES))});
    ASSERT_TRUE(awaitFile(simTemp() / "record2.txt"));
    ASSERT_TRUE(awaitFile(simTemp() / "child2.txt"));
    const Record r = record(2);
    const int child = std::stoi(readText(simTemp() / "child2.txt"));
    // The slave that runs model 2 is found from the slave folder in which the model ran.
    const pid_t slave = rankProcess(dir.string(), rankOf(r));
    ASSERT_GT(slave, 0);
    EXPECT_NE(r.pgid, processGroup(slave)) << "the model runs in the slave's process group";
    EXPECT_EQ(processGroup(child), r.pgid);
    // SIGKILL gives the slave no chance to clean up, so the model and its child must be ended by
    // something other than the slave itself.
    ASSERT_EQ(kill(slave, SIGKILL), 0);
    const std::string reply = swarmdesk.awaitReply(connection);
    // The master may drop the connection or answer ERROR; what matters is that the job ends.
    EXPECT_TRUE(reply == "" || reply == ERROR) << reply;
    // -1 means the job did not end within JOB_SECONDS; any exit status is accepted here.
    EXPECT_NE(job.wait(JOB_SECONDS), -1);
    EXPECT_TRUE(awaitProcessGone(r.pid));
    EXPECT_TRUE(awaitProcessGone(child)) << "the model's child outlived its slave";
}

TEST_F(KestrandJobTest, StrangersAtStartUpTakeNoSlaveSlot)
{
    // Three connections that are not slaves: an empty one, plain text, and an "S" frame carrying
    // extra fields.
    swarmdesk.strangers = {"", "hello", controllerFrame({"S", "1", "0123456789abcdef0123456789abcdef"})};
    ASSERT_NO_FATAL_FAILURE(startJob());
    EXPECT_EQ(batch(RunRequest(SLAVES)), OK);
    // Three runs in three distinct folders show that all three real slaves were taken in.
    EXPECT_EQ(workingDirectories(SLAVES).size(), static_cast<size_t>(SLAVES));
    finishJob();
}

TEST_F(KestrandJobTest, AStalledCommandIsRefusedAndTheJobGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    const std::string frame = runCommand(RunRequest(1));
    // Sends half of a frame and then nothing more.
    const int stalled = swarmdesk.sendCommand({frame.substr(0, frame.size() / 2)});
    EXPECT_EQ(swarmdesk.awaitReply(stalled, STALLED_REPLY_MS), ERROR);
    EXPECT_NE(readText(dir / "TimeInfo0.txt").find("Frame refused: not complete in time"), std::string::npos);
    // The master must still serve a complete batch on a new connection afterwards.
    EXPECT_EQ(batch(RunRequest(SLAVES)), OK);
    finishJob();
}

TEST_F(KestrandJobTest, TheMasterSleepsWhileTheSlavesRun)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    // The hold file keeps every model running, so the master has nothing to do while they run.
    writeText(simTemp() / "hold", "");
    const int connection = swarmdesk.sendCommand({runCommand(RunRequest(SLAVES))});
    for (int k = 1; k <= SLAVES; ++k)
        ASSERT_TRUE(awaitFile(simTemp() / ("record" + std::to_string(k) + ".txt")));
    const pid_t master = rankProcess(dir.string(), 0);
    ASSERT_GT(master, 0);
    const auto start = std::chrono::steady_clock::now();
    // Sampled only after all three records exist, so the batch has been handed out and the master
    // should be waiting.
    const long before = voluntarySwitches(master);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = voluntarySwitches(master);
    // With about two seconds elapsed, the bound below comes to 20 * 2 + 5 = 45 voluntary switches.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Lets the models end, so the batch completes and gets OK.
    writeText(simTemp() / "release", "");
    EXPECT_EQ(swarmdesk.awaitReply(connection), OK);
    // A load can only stretch the master's sleeps, so a bound scaled by the time that passed holds at any load.
    EXPECT_LE(after - before, static_cast<long>(20 * seconds) + 5) << "the master woke while nothing happened";
    finishJob();
}

// The master has neither answered nor closed the connection.
bool untouched(int connection)
{
    pollfd p{connection, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

TEST_F(KestrandJobTest, SilentConnectionsDelayNoCommand)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    // Two connections that never send anything.
    const int first = swarmdesk.sendCommand({});
    const int second = swarmdesk.sendCommand({});
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // The batch on a third connection must be answered while both silent connections are still
    // open and unanswered.
    EXPECT_EQ(batch(RunRequest(0)), OK);
    EXPECT_TRUE(untouched(first)) << "the command was served only after a silent connection's time ran out";
    EXPECT_TRUE(untouched(second));
    SCOPED_TRACE("a connection that waited may still carry a command");
    // MSG_NOSIGNAL makes a write to a closed connection return an error rather than raise SIGPIPE
    // in the test.
    ASSERT_TRUE(send(first, controllerFrame({"F"}).data(), controllerFrame({"F"}).size(), MSG_NOSIGNAL) > 0);
    EXPECT_EQ(swarmdesk.awaitReply(first), OK);
    // The "F" on the connection that had waited ends the job.
    EXPECT_EQ(job.wait(JOB_SECONDS), 0);
    close(second);
}

// name labels the case in test names and output; host is the controller address given to the job.
struct UnreachableController
{
    const char *name;
    const char *host;
};

// Prints only the name, so gtest shows a short parameter label.
void PrintTo(const UnreachableController &controller, std::ostream *out)
{
    *out << controller.name;
}

class KestrandUnreachableTest : public KestrandJobTest, public testing::WithParamInterface<UnreachableController>
{};

TEST_P(KestrandUnreachableTest, TheJobFailsAndSaysWhy)
{
    // Bound but not listening: every connection to it is refused.
    const int closedPort = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 asks the kernel for a free loopback port, and getsockname reads back which one. The
    // socket is not closed until the job has ended, so that port cannot be taken by another socket
    // in the meantime.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(closedPort, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(closedPort, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const fs::path errors = dir / "mpirun-errors.txt";
    // The job gets the refused port and the case's host; mpirun's error output goes to errors. A
    // name under .invalid never resolves in DNS.
    ASSERT_TRUE(job.start(PROCESSES, dir.string(), ntohs(address.sin_port), errors.string(), GetParam().host));
    const int status = job.wait(JOB_SECONDS);
    close(closedPort);
    // The job must end, and with a non-zero status.
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "the job did not end";
    // The error output must name the host that could not be reached.
    EXPECT_NE(readText(errors).find("cannot reach the controller at " + std::string(GetParam().host)),
              std::string::npos)
        << readText(errors);
    // The first rank that fails ends the others, wherever they are; none logs a failure as a success.
    for (int rank = 0; rank < PROCESSES; ++rank) {
        const std::string log = readText(dir / ("TimeInfo" + std::to_string(rank) + ".txt"));
        EXPECT_EQ(log.find(" Success\n"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Controllers, KestrandUnreachableTest,
                         testing::Values(UnreachableController{"NobodyListening", "127.0.0.1"},
                                         UnreachableController{"UnknownHost", "nosuchhost.invalid"}),
                         [](const testing::TestParamInfo<UnreachableController> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(KestrandJobTest, AKilledWatcherFailsItsRunAndLeavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    writeText(simTemp() / "hold", "");
    writeText(simTemp() / "spawn", "");
    // A single run, so only run 1's model and child exist.
    const int connection = swarmdesk.sendCommand({runCommand(RunRequest(1))});
    ASSERT_TRUE(awaitFile(simTemp() / "record1.txt"));
    ASSERT_TRUE(awaitFile(simTemp() / "child1.txt"));
    const Record r = record(1);
    const int child = std::stoi(readText(simTemp() / "child1.txt"));
    // The watcher leads the models' process group.
    ASSERT_EQ(kill(r.pgid, SIGKILL), 0);
    EXPECT_TRUE(awaitProcessGone(r.pid)) << "the model outlived its watcher";
    EXPECT_TRUE(awaitProcessGone(child)) << "the model's child outlived its watcher";
    // Releasing the hold only now shows that the model was already gone; the run must still be
    // reported as a failure.
    writeText(simTemp() / "release", "");
    EXPECT_EQ(swarmdesk.awaitReply(connection), FAILURE);
    EXPECT_EQ(readText(failureList()), "1\n");
    SCOPED_TRACE("the next batch runs under a new watcher");
    // Without spawn the models start no children, and all three slaves must serve the next batch.
    fs::remove(simTemp() / "spawn");
    EXPECT_EQ(batch(RunRequest(SLAVES)), OK);
    finishJob();
}

TEST_F(KestrandJobTest, EachOfTheManyProcessesAModelLeftIsSentTermOnce)
{
    // More than a first guess at their number would hold; they hold on after SIGTERM until SIGKILL.
    constexpr int CROWD = 1100;
    // The model's forks take tens of milliseconds each on a loaded machine; the master is silent meanwhile.
    constexpr int CROWD_REPLY_MS = 240000;
    // Counted in memory, where a file on disk would do: a handler's first write to a page of such a file can wait
    // on the file system's journal, under load past the SIGKILL a second later, and its SIGTERM would go uncounted.
    char memoryFolder[] = "/dev/shm/kestrandterms-XXXXXX";
    // Falls back to SimTemp if no folder can be made in /dev/shm.
    const fs::path counting = mkdtemp(memoryFolder) != nullptr ? fs::path(memoryFolder) : simTemp();
    // The crowd file gives the model the number of children to fork and the path prefix for its
    // count file.
    writeText(simTemp() / "crowd", std::to_string(CROWD) + "\n" + (counting / "terms").string() + "\n");
    ASSERT_NO_FATAL_FAILURE(startJob());
    // Up to CROWD_REPLY_MS is allowed for the reply, because forking and ending the whole crowd
    // takes that long.
    EXPECT_EQ(swarmdesk.awaitReply(swarmdesk.sendCommand({runCommand(RunRequest(1))}), CROWD_REPLY_MS), OK);
    // Everything the run left must already be gone when OK arrives.
    EXPECT_EQ(processesWorkingIn(simTemp().string()), std::vector<pid_t>()) << "the run's leftovers outlived it";
    std::vector<int> received(CROWD);
    // The count file holds one int per child slot in native byte order. good() is false if it is
    // shorter than CROWD ints.
    const bool read = std::ifstream(counting / "terms1", std::ios::binary)
                          .read(reinterpret_cast<char *>(received.data()), CROWD * sizeof(int))
                          .good();
    // The memory folder is removed before the assertion so that a failed read does not leave it
    // behind.
    if (counting != simTemp())
        fs::remove_all(counting);
    ASSERT_TRUE(read) << "the model left no count of SIGTERMs";
    // What the model wrote for a child that the machine would not let it fork.
    constexpr int NOT_FORKED = -1;
    EXPECT_EQ(std::count(received.begin(), received.end(), NOT_FORKED), 0)
        << "the machine would not let the model fork its whole crowd";
    std::ostringstream wrong;
    int wrongCount = 0;
    // Short-circuiting means wrongCount counts every slot that is neither 1 nor NOT_FORKED, while
    // only the first eight are described.
    for (int slot = 0; slot < CROWD; ++slot) {
        if (received[slot] != 1 && received[slot] != NOT_FORKED && wrongCount++ < 8)
            wrong << " child " << slot << ": " << received[slot];
    }
    EXPECT_EQ(wrongCount, 0) << "processes not sent SIGTERM exactly once:" << wrong.str();
    finishJob();
}

// A model that leaves processes running in a different way in each case.
struct EscapingModel
{
    const char *name;
    const char *escape;  // the model script's line that leaves processes behind
};

void PrintTo(const EscapingModel &model, std::ostream *out)
{
    *out << model.name;
}

class KestrandEscapingModelTest : public KestrandJobTest, public testing::WithParamInterface<EscapingModel>
{
protected:
    // A model that starts its escapers, says which slave runs it, and holds.
    void installModel()
    {
        // ${PWD##*Simulation} strips everything up to the last "Simulation", leaving the slave's
        // rank. Writing ready.part and renaming it means the test never reads a half-written ready
        // file.
        installScriptModel(std::string(GetParam().escape) + "\n"
                           + "echo \"${PWD##*Simulation}\" > ../ready.part && mv ../ready.part ../ready\n"
                           + "sleep 300\n");
    }
};

TEST_P(KestrandEscapingModelTest, NothingOutlivesAKilledSlave)
{
    installModel();
    ASSERT_NO_FATAL_FAILURE(startJob());
    const int connection = swarmdesk.sendCommand({runCommand(RunRequest(1))});
    ASSERT_TRUE(awaitFile(simTemp() / "ready"));
    // The model's own folder tells which slave runs it.
    const int rank = std::stoi(readText(simTemp() / "ready"));
    const fs::path work = simTemp() / ("Simulation" + std::to_string(rank));
    // The model's shell, its foreground sleep and at least one process it left running, which a double fork
    // may start after the model said it was ready.
    EXPECT_TRUE(awaitProcessCount(work, 3)) << processesWorkingIn(work.string()).size();
    const pid_t slave = rankProcess(dir.string(), rank);
    ASSERT_GT(slave, 0);
    ASSERT_EQ(kill(slave, SIGKILL), 0);
    const std::string reply = swarmdesk.awaitReply(connection);
    EXPECT_TRUE(reply == "" || reply == ERROR) << reply;
    EXPECT_NE(job.wait(JOB_SECONDS), -1);
    // Every process working under the job's folder, escapers included, must end.
    EXPECT_EQ(awaitProcessesEnded(dir.string(), EVENT_SECONDS), std::vector<pid_t>()) << "processes outlived the job";
}

INSTANTIATE_TEST_SUITE_P(
    ModelKinds, KestrandEscapingModelTest,
    testing::Values(EscapingModel{"NewSession", "setsid sleep 300 &"},
                    EscapingModel{"JobControl", "set -m; sleep 300 & sleep 300 &"},
                    EscapingModel{"Nohup", "nohup sleep 300 > /dev/null 2>&1 &"},
                    EscapingModel{"DoubleFork", "(setsid bash -c 'sleep 300 &' &)"}),
    [](const testing::TestParamInfo<EscapingModel> &info) { return std::string(info.param.name); });

class KestrandLeftoverTest : public KestrandJobTest, public testing::WithParamInterface<EscapingModel>
{};

TEST_P(KestrandLeftoverTest, NothingARunLeftReachesTheNextRun)
{
    // The first run leaves its escaper behind, waiting for "go" to write a success marker; the second fails.
    installScriptModel(std::string("if [ -e ../second ]; then sleep 2; echo failed > failure.; exit 0; fi\n")
                       + GetParam().escape + "\nexit 0\n");
    ASSERT_NO_FATAL_FAILURE(startJob());
    EXPECT_EQ(batch(RunRequest(1)), OK);
    // The escaper must already be gone when the first batch's OK arrives.
    EXPECT_EQ(processesWorkingIn(simTemp().string()), std::vector<pid_t>()) << "the run's leftovers outlived it";
    writeText(simTemp() / "go", "");
    writeText(simTemp() / "second", "");
    EXPECT_EQ(batch(RunRequest(1)), FAILURE);
    // A surviving escaper would have written success. into a slave's folder after "go" appeared.
    EXPECT_EQ(successMarkers(), std::vector<std::string>()) << "an earlier run's leftover judged a later run";
    finishJob();
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, KestrandLeftoverTest,
    testing::Values(
        EscapingModel{"BackgroundSubshell", "(until [ -e ../go ]; do sleep 0.1; done; echo late > success.) &"},
        EscapingModel{"DaemonIgnoringTerm", "setsid bash -c 'trap \"\" TERM; until [ -e ../go ]; do sleep 0.1; "
                                            "done; echo late > success.' &"}),
    [](const testing::TestParamInfo<EscapingModel> &info) { return std::string(info.param.name); });

struct StrayConnection
{
    const char *name;
    bool reset;  // ended by a reset rather than a close
};

// Prints only the name, so gtest shows a short parameter label.
void PrintTo(const StrayConnection &stray, std::ostream *out)
{
    *out << stray.name;
}

class KestrandStrayConnectionTest : public KestrandJobTest, public testing::WithParamInterface<StrayConnection>
{};

TEST_P(KestrandStrayConnectionTest, EndsNothingButItself)
{
    ASSERT_NO_FATAL_FAILURE(startJob());
    writeText(simTemp() / "hold", "");
    // The held batch is still running on all three slaves when the stray connection comes and
    // goes.
    const int command = swarmdesk.sendCommand({runCommand(RunRequest(SLAVES))});
    for (int k = 1; k <= SLAVES; ++k)
        ASSERT_TRUE(awaitFile(simTemp() / ("record" + std::to_string(k) + ".txt")));
    const int stray = swarmdesk.sendCommand({});
    ASSERT_GE(stray, 0);
    if (GetParam().reset) {
        // Lingering on with a zero timeout makes close send a reset instead of a normal close.
        const linger abortive{1, 0};
        ASSERT_EQ(setsockopt(stray, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
    }
    close(stray);
    writeText(simTemp() / "release", "");
    // The held batch must finish normally, and the job must accept another batch afterwards.
    EXPECT_EQ(swarmdesk.awaitReply(command), OK);
    EXPECT_EQ(batch(RunRequest(SLAVES)), OK) << "the stray connection ended the job";
    finishJob();
}

INSTANTIATE_TEST_SUITE_P(Strays, KestrandStrayConnectionTest,
                         testing::Values(StrayConnection{"ClosedWithoutAFrame", false},
                                         StrayConnection{"Reset", true}),
                         [](const testing::TestParamInfo<StrayConnection> &info) {
                             return std::string(info.param.name);
                         });

struct Stopping
{
    const char *name;
    // launcher true stops mpirun through job.stop; false sends SIGTERM straight to the master.
    bool launcher;  // mpirun is stopped, rather than the master itself
};

void PrintTo(const Stopping &stopping, std::ostream *out)
{
    *out << stopping.name;
}

class KestrandStoppedTest : public KestrandJobTest, public testing::WithParamInterface<Stopping>
{};

TEST_P(KestrandStoppedTest, TheMasterLogsTheSignal)
{
    // Open MPI follows a stopped mpirun's SIGTERM to the ranks with SIGKILL a second later: too soon for a rank
    // that a loaded machine has not yet let run its handler.
    ASSERT_EQ(setenv("OMPI_MCA_odls_base_sigkill_timeout", "60", 1), 0);
    // Not wrapped in ASSERT_NO_FATAL_FAILURE, so the variable is removed even when the start
    // fails; HasFatalFailure then ends the test.
    startJob();
    unsetenv("OMPI_MCA_odls_base_sigkill_timeout");
    if (HasFatalFailure())
        return;
    const pid_t master = rankProcess(dir.string(), 0);
    ASSERT_GT(master, 0);
    if (GetParam().launcher)
        job.stop();
    else
        ASSERT_EQ(kill(master, SIGTERM), 0);
    EXPECT_NE(job.wait(JOB_SECONDS), -1) << "the job did not end";
    const std::string log = readText(dir / "TimeInfo0.txt");
    // The master's log must have a timestamped line naming signal 15.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(log, "\n[0-9]+\\.[0-9]{3} Master: Ended by signal 15 \\(SIGTERM\\)\\.\n"))
        << log;
}

INSTANTIATE_TEST_SUITE_P(Stops, KestrandStoppedTest,
                         testing::Values(Stopping{"MasterSignalled", false}, Stopping{"LauncherStopped", true}),
                         [](const testing::TestParamInfo<Stopping> &info) { return std::string(info.param.name); });

// Another kestrand job on the same host: one slave, whose model holds, with a child it started, until released.
class NeighbourJob
{
public:
    // If mkdtemp fails, dir stays empty; startHeldRun checks for this and makes no further setup.
    NeighbourJob()
    {
        char pattern[] = "/tmp/kestrandneighbour-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        dir = pattern;
        fs::create_directories(simTemp() / "Simulation1");
        fs::copy_file(FAKE_MODEL_PATH, simTemp() / "Simulation1" / "model");
        writeText(simTemp() / "hold", "");
        writeText(simTemp() / "spawn", "");
    }

    ~NeighbourJob()
    {
        // Ends whatever still works in the neighbour's folder before removing it.
        killProcessesWorkingIn(dir.string());
        fs::remove_all(dir);
    }

    NeighbourJob(const NeighbourJob &) = delete;
    NeighbourJob &operator=(const NeighbourJob &) = delete;

    // Starts the job and its run; returns "" or what went wrong.
    std::string startHeldRun()
    {
        // Two processes: one master and one slave, which runs the single held model.
        if (dir.empty() || !job.start(PROCESSES_OF_NEIGHBOUR, dir.string(), swarmdesk.port()))
            return "the neighbour job could not be started";
        const std::string started = swarmdesk.startJob(PROCESSES_OF_NEIGHBOUR);
        if (!started.empty())
            return started;
        // The connection stays open until releaseAndFinish reads the batch's reply.
        connection = swarmdesk.sendCommand({runCommand(RunRequest(1))});
        if (!awaitFile(simTemp() / "record1.txt") || !awaitFile(simTemp() / "child1.txt"))
            return "the neighbour's model did not start";
        std::istringstream record(readText(simTemp() / "record1.txt"));
        std::string key;
        // The first key's value is taken as the pid of the model.
        record >> key >> model;
        child = std::stoi(readText(simTemp() / "child1.txt"));
        return "";
    }

    // Lets the model end; returns its batch's reply and the job's exit status once finished.
    std::pair<std::string, int> releaseAndFinish()
    {
        // The model ends once release exists; the batch reply and the reply to "F" are joined, so
        // a healthy neighbour gives OK followed by OK.
        writeText(simTemp() / "release", "");
        const std::string reply = swarmdesk.awaitReply(connection);
        const std::string finished = swarmdesk.command(controllerFrame({"F"}));
        return {reply + finished, job.wait(JOB_SECONDS)};
    }

    fs::path simTemp() const { return dir / "SimTemp"; }

    // model and child are the pids that the bystander checks look at.
    static constexpr int PROCESSES_OF_NEIGHBOUR = 2;
    fs::path dir;
    int model = 0;
    int child = 0;

private:
    Swarmdesk swarmdesk;
    MpiJob job;
    int connection = -1;
};

// Starts `sleep 300` in directory as a child of the test, in the test's session and process group.
pid_t startSleeper(const fs::path &directory)
{
    // In the child, either exec replaces the process or _exit(127) ends it, whether chdir or exec
    // failed.
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) == 0)
            execlp("sleep", "sleep", "300", static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// Starts `sleep 300` in directory in a session of its own, orphaned at once; returns its pid, or -1.
pid_t startOrphanedSleeper(const fs::path &directory)
{
    const fs::path pidFile = directory / "orphan.pid";
    // setsid gives sleep a session of its own and $! holds its pid. The shell exits right after,
    // orphaning the sleeper. The pid is written to a .part file and renamed, so awaitFile never
    // sees a partial pid.
    const std::string script = "cd '" + directory.string() + "' || exit 1; setsid sleep 300 & echo $! > '"
                               + pidFile.string() + ".part' && mv '" + pidFile.string() + ".part' '"
                               + pidFile.string() + "'";
    // Returns -1 if the shell fails or no pid file appears within EVENT_SECONDS.
    if (std::system(script.c_str()) != 0 || !awaitFile(pidFile))
        return -1;
    return std::stoi(readText(pidFile));
}

struct RunEnding
{
    const char *name;
    // Prints only the name in the case below, so gtest shows a short parameter label.
    bool slaveKilled;  // the slave running the model is killed, rather than the model ending of itself
};

void PrintTo(const RunEnding &ending, std::ostream *out)
{
    *out << ending.name;
}

// Ending what a run leaves behind must reach nothing outside the run: processes of the same user started beside
// the job, orphaned, or working in a slave's folder, and the model of another job on the same host.
class KestrandBystanderTest : public KestrandJobTest, public testing::WithParamInterface<RunEnding>
{
protected:
    void SetUp() override
    {
        // Runs first so that the slave folders exist before sleepers are started in them.
        KestrandJobTest::SetUp();
        char pattern[] = "/tmp/kestrandbystanders-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        outside = pattern;
        bystanders["beside the job"] = startSleeper(outside);
        bystanders[ORPHAN] = startOrphanedSleeper(outside);
        // A sleeper in each slave's folder shares a working directory with the runs, so a cleanup
        // that picks processes by working directory alone would reach it.
        for (int rank = 1; rank <= SLAVES; ++rank)
            bystanders["in the folder of slave " + std::to_string(rank)] = startSleeper(
                simTemp() / ("Simulation" + std::to_string(rank)));
        // Any bystander that did not start aborts the test; a fatal failure in SetUp skips the
        // test body.
        for (const auto &[name, pid] : bystanders)
            ASSERT_GT(pid, 0) << name;
    }

    void TearDown() override
    {
        // Bystanders are killed and reaped before the base TearDown, which otherwise would find
        // those in slave folders still working under dir.
        for (const auto &[name, pid] : bystanders) {
            if (pid > 0)
                kill(pid, SIGKILL);
        }
        // The orphan is reaped by whoever adopted it.
        for (const auto &[name, pid] : bystanders) {
            if (pid > 0 && name != ORPHAN)
                waitpid(pid, nullptr, 0);
        }
        // outside stays empty if mkdtemp failed in SetUp.
        if (!outside.empty())
            fs::remove_all(outside);
        KestrandJobTest::TearDown();
    }

    // Processes working in directory other than the bystanders.
    std::vector<pid_t> othersWorkingIn(const fs::path &directory) const
    {
        std::vector<pid_t> others;
        // The bystanders' pids are excluded; everything else under directory belongs to the job.
        for (const pid_t pid : processesWorkingIn(directory.string())) {
            const bool bystander = std::any_of(bystanders.begin(), bystanders.end(),
                                               [pid](const auto &entry) { return entry.second == pid; });
            if (!bystander)
                others.push_back(pid);
        }
        return others;
    }

    // Waits for every process of the job to end; returns those still there.
    std::vector<pid_t> awaitJobProcessesEnded() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(EVENT_SECONDS);
        // Polls every 20 ms until nothing but bystanders is left under dir, or EVENT_SECONDS pass.
        std::vector<pid_t> left = othersWorkingIn(dir);
        while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            left = othersWorkingIn(dir);
        }
        return left;
    }

    void expectBystandersAlive(const NeighbourJob &neighbour)
    {
        // processGone also reports a zombie, so a bystander that was killed but not yet reaped
        // counts as ended.
        for (const auto &[name, pid] : bystanders)
            EXPECT_FALSE(processGone(pid)) << "the process " << name << " was ended";
        EXPECT_FALSE(processGone(neighbour.model)) << "the other job's model was ended";
        EXPECT_FALSE(processGone(neighbour.child)) << "the child of the other job's model was ended";
    }

    static constexpr const char *ORPHAN = "orphaned in a session of its own";
    fs::path outside;
    std::map<std::string, pid_t> bystanders;
};

TEST_P(KestrandBystanderTest, ProcessesOutsideTheRunOutliveItsEnd)
{
    // The neighbour's model and child are running before this job starts.
    NeighbourJob neighbour;
    ASSERT_EQ(neighbour.startHeldRun(), "");
    // Every slave's model leaves processes in sessions of their own, one orphaned by a double fork.
    installScriptModel("setsid sleep 300 & (setsid bash -c 'sleep 300 &' &)\n"
                       + std::string(GetParam().slaveKilled
                                         ? "echo \"${PWD##*Simulation}\" > ../ready.part && mv ../ready.part ../ready\n"
                                           "sleep 300\n"
                                         : "sleep 1\n"));
    ASSERT_NO_FATAL_FAILURE(startJob());
    if (GetParam().slaveKilled) {
        const int connection = swarmdesk.sendCommand({runCommand(RunRequest(1))});
        ASSERT_TRUE(awaitFile(simTemp() / "ready"));
        // The slave whose folder the model reported is killed.
        const pid_t slave = rankProcess(dir.string(), std::stoi(readText(simTemp() / "ready")));
        ASSERT_GT(slave, 0);
        ASSERT_EQ(kill(slave, SIGKILL), 0);
        const std::string reply = swarmdesk.awaitReply(connection);
        EXPECT_TRUE(reply == "" || reply == ERROR) << reply;
        EXPECT_NE(job.wait(JOB_SECONDS), -1);
    } else {
        EXPECT_EQ(batch(RunRequest(SLAVES)), OK);
        // The runs' leftovers must be gone by the time the batch is answered, while the bystanders
        // in the slave folders stay.
        EXPECT_EQ(othersWorkingIn(simTemp()), std::vector<pid_t>()) << "the runs' leftovers outlived them";
        finishJob();
    }
    EXPECT_EQ(awaitJobProcessesEnded(), std::vector<pid_t>()) << "the run's processes outlived the job";
    // Ending the job's leftovers must not have reached any bystander or the neighbour's model and
    // child.
    expectBystandersAlive(neighbour);
    const auto [replies, status] = neighbour.releaseAndFinish();
    // The neighbour, untouched, must answer its held batch and "F" with OK each and exit with
    // status 0.
    EXPECT_EQ(replies, OK + OK);
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(RunEndings, KestrandBystanderTest,
                         testing::Values(RunEnding{"ModelEnded", false}, RunEnding{"SlaveKilled", true}),
                         [](const testing::TestParamInfo<RunEnding> &info) { return std::string(info.param.name); });

} // namespace
