// kestrand against two peers running the same model executable directly: `xargs -P 3` (what a user would run
// instead) and the floor, three posix_spawn loops, one per slave folder, each starting the next run as soon as its
// last one ended. On 3 slaves: 15 runs of a model that sleeps 1 s, 300 of one that sleeps 50 ms and 300 of one that
// does nothing; best of three batches each, alternating, plus the mean gap between two runs in one folder and the
// master's CPU share.
#include "benchtimer.h"
#include "mpijob.h"
#include "swarmdesk.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int SLAVES = 3;
constexpr int REPEATS = 3;

std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string loadAverage()
{
    std::istringstream fields(readText("/proc/loadavg"));
    std::string one, five, fifteen;
    fields >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// CPU seconds of all threads of a process, from the scheduler's nanosecond count (the clock ticks of
// /proc/<pid>/stat are too coarse for a process that mostly sleeps).
double cpuSeconds(pid_t pid)
{
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double seconds = 0;
    for (const auto &task : fs::directory_iterator(tasks, error)) {
        std::istringstream fields(readText(task.path() / "schedstat"));
        unsigned long long runNs = 0;
        if (fields >> runNs)
            seconds += static_cast<double>(runNs) / 1e9;
    }
    return seconds;
}

double elapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

fs::path slaveFolder(const fs::path &dir, int rank)
{
    return dir / "SimTemp" / ("Simulation" + std::to_string(rank));
}

struct Peer
{
    double bestMs = 1e300;
    double gapMsTotal = 0;
    int gaps = 0;

    void add(double ms) { bestMs = std::min(bestMs, ms); }
    double meanGapMs() const { return gaps > 0 ? gapMsTotal / gaps : -1; }
};

// Forgets the run times the model left in the slave folders.
void clearRunTimes(const fs::path &dir)
{
    for (int rank = 1; rank <= SLAVES; ++rank)
        fs::remove(slaveFolder(dir, rank) / "runs.txt");
}

// Adds the gaps between consecutive runs of each slave folder: one run's end to the next one's start.
void addGaps(const fs::path &dir, Peer &peer)
{
    for (int rank = 1; rank <= SLAVES; ++rank) {
        std::vector<std::pair<long long, long long>> runs;
        std::istringstream lines(readText(slaveFolder(dir, rank) / "runs.txt"));
        long long start = 0, end = 0;
        while (lines >> start >> end)
            runs.emplace_back(start, end);
        std::sort(runs.begin(), runs.end());
        for (size_t i = 1; i < runs.size(); ++i) {
            peer.gapMsTotal += static_cast<double>(runs[i].first - runs[i - 1].second) / 1e6;
            ++peer.gaps;
        }
    }
}

// kestrand's own share of the gap, read from the slaves' logs (millisecond stamps, so only a mean over many runs
// says something): from a run's end to the next run's start, the result's way to the master, the next number's
// way back and the run's preparation.
double meanDispatchMs(const fs::path &dir)
{
    double total = 0;
    int gaps = 0;
    for (int rank = 1; rank <= SLAVES; ++rank) {
        std::ifstream log(dir / ("TimeInfo" + std::to_string(rank) + ".txt"));
        double finished = -1;
        for (std::string line; std::getline(log, line);) {
            const double at = std::atof(line.c_str());
            if (line.find("Slave: Simulation finished") != std::string::npos) {
                finished = at;
            } else if (line.find("GOSTANDBY") != std::string::npos) {
                finished = -1;
            } else if (line.find("Slave: Run in") != std::string::npos && finished >= 0) {
                total += at - finished;
                ++gaps;
            }
        }
    }
    return gaps > 0 ? 1000.0 * total / gaps : -1;
}

std::string runCommand(int runs)
{
    return controllerFrame({"R", std::to_string(runs), "model", "res_", ".mat", "0", "0", "0", "0", "0"});
}

// Starts program with argv, its output discarded, in folder (none: the current one). Returns its exit status or -1.
int spawnAndWait(const char *program, const std::vector<std::string> &args, const fs::path &folder,
                 const char *input = nullptr)
{
    std::vector<char *> argv;
    for (const auto &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (input != nullptr)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int failed = posix_spawnp(&child, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed != 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> modelArguments(long k)
{
    const std::string n = std::to_string(k);
    return {"model", "-s", "-f", "nolog", "../kvin" + n + ".txt", "../res_" + n + ".mat"};
}

// The floor: one process per slave folder, as kestrand has, each looping over posix_spawn and taking the next run
// number from a counter they share as soon as its last run ended.
bool floorBatch(const fs::path &dir, int runs, Peer &peer)
{
    clearRunTimes(dir);
    void *shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return false;
    auto *next = new (shared) std::atomic<long>(1);
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> loops;
    for (int rank = 1; rank <= SLAVES; ++rank) {
        const pid_t loop = fork();
        if (loop == 0) {
            const fs::path folder = slaveFolder(dir, rank);
            const std::string program = (folder / "model").string();
            bool ok = true;
            for (long k = (*next)++; k <= runs; k = (*next)++)
                ok = spawnAndWait(program.c_str(), modelArguments(k), folder) == 0 && ok;
            _exit(ok ? 0 : 1);
        }
        loops.push_back(loop);
    }
    bool ok = true;
    for (pid_t loop : loops) {
        int status = 0;
        ok = loop > 0 && waitpid(loop, &status, 0) == loop && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    peer.add(elapsedMs(start));
    munmap(shared, sizeof(std::atomic<long>));
    addGaps(dir, peer);
    return ok;
}

// What a user would run instead: xargs started directly, three at a time, the run numbers from a file.
bool xargsBatch(const fs::path &dir, int runs, Peer &peer)
{
    const fs::path numbers = dir / "numbers.txt";
    std::ofstream list(numbers);
    for (int k = 1; k <= runs; ++k)
        list << k << "\n";
    list.close();
    const std::string model = (slaveFolder(dir, 1) / "model").string();
    const auto start = std::chrono::steady_clock::now();
    const int status = spawnAndWait("xargs", {"xargs", "-P", std::to_string(SLAVES), "-n", "1", model, "-s", "-f", "nolog"},
                                    slaveFolder(dir, 1), numbers.c_str());
    peer.add(elapsedMs(start));
    return status == 0;
}

// One batch through the running job; keeps the master's CPU share during its best batch.
bool kestrandBatch(const fs::path &dir, int runs, Swarmdesk &swarmdesk, pid_t master, Peer &peer,
                   double &masterCpuPercent)
{
    clearRunTimes(dir);
    const double cpuBefore = cpuSeconds(master);
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = swarmdesk.command(runCommand(runs));
    const double ms = elapsedMs(start);
    if (ms < peer.bestMs)
        masterCpuPercent = 100.0 * (cpuSeconds(master) - cpuBefore) / (ms / 1000.0);
    peer.add(ms);
    addGaps(dir, peer);
    return reply == "#6#OK#$#";
}

fs::path makeJobDirectory()
{
    char pattern[] = "/tmp/kestrandbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return {};
    const fs::path dir = pattern;
    for (int rank = 1; rank <= SLAVES; ++rank) {
        fs::create_directories(slaveFolder(dir, rank));
        fs::copy_file(SLEEP_MODEL_PATH, slaveFolder(dir, rank) / "model");
    }
    return dir;
}

struct Figures
{
    Peer kestrand;
    Peer floor;
    Peer xargs;
    double masterCpuPercent = 0;
    double dispatchMs = 0;
};

// Alternates kestrand, the floor and xargs so that all three see the same load on the machine.
bool measure(const fs::path &dir, int runs, Figures &figures)
{
    Swarmdesk swarmdesk;
    MpiJob job;
    if (!job.start(SLAVES + 1, dir.string(), swarmdesk.port()) || !swarmdesk.startJob(SLAVES + 1).empty())
        return false;
    const pid_t master = rankProcess(dir.string(), 0);
    bool ok = master > 0 && swarmdesk.command(runCommand(SLAVES)) == "#6#OK#$#";
    for (int i = 0; ok && i < REPEATS; ++i)
        ok = kestrandBatch(dir, runs, swarmdesk, master, figures.kestrand, figures.masterCpuPercent)
             && floorBatch(dir, runs, figures.floor) && xargsBatch(dir, runs, figures.xargs);
    ok = swarmdesk.command(controllerFrame({"F"})) == "#6#OK#$#" && ok;
    ok = job.wait(60) == 0 && ok;
    figures.dispatchMs = meanDispatchMs(dir);
    return ok;
}

bool compare(const char *sleepMs, int runs)
{
    setenv("KESTRAND_BENCH_SLEEP_MS", sleepMs, 1);
    const fs::path dir = makeJobDirectory();
    Figures figures;
    const std::string loadBefore = loadAverage();
    const bool ran = !dir.empty() && measure(dir, runs, figures);
    fs::remove_all(dir);
    if (!ran) {
        std::printf("kestrand benchmark with a %s ms model failed\n", sleepMs);
        return false;
    }
    char what[96];
    std::snprintf(what, sizeof what, "kestrand %d runs of a %s ms model, %d slaves", runs, sleepMs, SLAVES);
    printComparison(what, figures.kestrand.bestMs, "floor: posix_spawn loop per folder", figures.floor.bestMs);
    printComparison(what, figures.kestrand.bestMs, "peer: xargs -P 3 (started directly)", figures.xargs.bestMs);
    std::printf("  gap between two runs in a slave folder: kestrand %.3f ms, floor %.3f ms (means of %d and %d)\n",
                figures.kestrand.meanGapMs(), figures.floor.meanGapMs(), figures.kestrand.gaps, figures.floor.gaps);
    std::printf("  kestrand's own share of that gap, from the slaves' logs: %.3f ms\n", figures.dispatchMs);
    std::printf("  master CPU during the best batch %.2f %% of a core\n", figures.masterCpuPercent);
    std::printf("  load average before %s, after %s\n", loadBefore.c_str(), loadAverage().c_str());
    return true;
}

} // namespace

int main()
{
    const bool longRuns = compare("1000", 15);
    const bool sleeping = compare("50", 300);
    const bool noop = compare("0", 300);
    return longRuns && sleeping && noop ? 0 : 1;
}
