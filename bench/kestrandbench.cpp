// kestrand against `xargs -P 3` running the same model executable directly: 300 runs on 3 slaves, with a model
// that sleeps 50 ms and with one that does nothing, plus the master's CPU time during the batch.
#include "benchtimer.h"
#include "mpijob.h"
#include "swarmdesk.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int SLAVES = 3;
constexpr int RUNS = 300;

std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rank-0 process among the job's processes, told by the rank Open MPI puts in its environment.
pid_t masterPid(const fs::path &dir)
{
    for (pid_t pid : processesWorkingIn(dir.string())) {
        const std::string environment = readText("/proc/" + std::to_string(pid) + "/environ");
        if (environment.find(std::string("OMPI_COMM_WORLD_RANK=0") + '\0') != std::string::npos)
            return pid;
    }
    return -1;
}

// User plus system CPU seconds of a process.
double cpuSeconds(pid_t pid)
{
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stoull(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct KestrandFigures
{
    double batchMs = 0;
    double masterCpuPercent = 0;
};

double elapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string runCommand(int runs)
{
    return controllerFrame({"R", std::to_string(runs), "model", "res_", ".mat", "0", "0", "0", "0", "0"});
}

bool runThroughKestrand(const fs::path &dir, KestrandFigures &figures)
{
    Swarmdesk swarmdesk;
    MpiJob job;
    if (!job.start(SLAVES + 1, dir.string(), swarmdesk.port()) || !swarmdesk.startJob(SLAVES + 1).empty())
        return false;
    swarmdesk.command(runCommand(SLAVES));  // warms up the slaves and the model's page cache
    const pid_t master = masterPid(dir);
    const double cpuBefore = cpuSeconds(master);
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = swarmdesk.command(runCommand(RUNS));
    figures.batchMs = elapsedMs(start);
    figures.masterCpuPercent = 100.0 * (cpuSeconds(master) - cpuBefore) / (figures.batchMs / 1000.0);
    swarmdesk.command(controllerFrame({"F"}));
    return reply == "#6#OK#$#" && job.wait(60) == 0;
}

double runThroughXargs(const fs::path &model)
{
    const std::string command = "seq " + std::to_string(RUNS) + " | xargs -P " + std::to_string(SLAVES) + " -n 1 "
                                + model.string() + " -s -f nolog";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return elapsedMs(start);
}

fs::path makeJobDirectory()
{
    char pattern[] = "/tmp/kestrandbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return {};
    const fs::path dir = pattern;
    for (int rank = 1; rank <= SLAVES; ++rank) {
        const fs::path work = dir / "SimTemp" / ("Simulation" + std::to_string(rank));
        fs::create_directories(work);
        fs::copy_file(SLEEP_MODEL_PATH, work / "model");
    }
    return dir;
}

bool compare(const char *sleepMs)
{
    setenv("KESTRAND_BENCH_SLEEP_MS", sleepMs, 1);
    const fs::path dir = makeJobDirectory();
    KestrandFigures ours;
    const bool ran = !dir.empty() && runThroughKestrand(dir, ours);
    const double theirs = runThroughXargs(dir / "SimTemp" / "Simulation1" / "model");
    fs::remove_all(dir);
    if (!ran || theirs < 0) {
        std::printf("kestrand benchmark with a %s ms model failed\n", sleepMs);
        return false;
    }
    char what[96];
    std::snprintf(what, sizeof what, "kestrand %d runs of a %s ms model, %d slaves", RUNS, sleepMs, SLAVES);
    printComparison(what, ours.batchMs, "xargs -P 3 running the model", theirs);
    std::printf("  dispatch overhead per run %.2f ms (kestrand %.2f ms, xargs %.2f ms a run and slave)\n",
                (ours.batchMs - theirs) * SLAVES / RUNS, ours.batchMs * SLAVES / RUNS, theirs * SLAVES / RUNS);
    std::printf("  master CPU during the batch %.2f %% of a core\n", ours.masterCpuPercent);
    return true;
}

} // namespace

int main()
{
    const bool sleeping = compare("50");
    const bool noop = compare("0");
    return sleeping && noop ? 0 : 1;
}
