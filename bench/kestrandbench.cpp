// kestrand against `xargs -P 3` running the same model executable directly: 300 runs on 3 slaves, with a model
// that sleeps 50 ms and with one that does nothing, best of three each, plus the master's CPU share in the batch.
#include "benchtimer.h"
#include "mpijob.h"
#include "swarmdesk.h"

#include <unistd.h>

#include <algorithm>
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

constexpr int REPEATS = 3;

struct Figures
{
    double kestrandMs = 1e300;
    double masterCpuPercent = 0;
    double xargsMs = 1e300;
    double dispatchMs = 0;
};

// Mean time a slave spends between reporting one result and starting its next run, read from the slaves' logs:
// the result's way to the master, the next number's way back and the run's preparation.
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

double elapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string runCommand(int runs)
{
    return controllerFrame({"R", std::to_string(runs), "model", "res_", ".mat", "0", "0", "0", "0", "0"});
}

// One batch through the running job; keeps the best time and the master's CPU share during it.
bool kestrandBatch(Swarmdesk &swarmdesk, pid_t master, Figures &figures)
{
    const double cpuBefore = cpuSeconds(master);
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = swarmdesk.command(runCommand(RUNS));
    const double ms = elapsedMs(start);
    if (ms < figures.kestrandMs) {
        figures.kestrandMs = ms;
        figures.masterCpuPercent = 100.0 * (cpuSeconds(master) - cpuBefore) / (ms / 1000.0);
    }
    return reply == "#6#OK#$#";
}

bool xargsBatch(const fs::path &model, Figures &figures)
{
    const std::string command = "seq " + std::to_string(RUNS) + " | xargs -P " + std::to_string(SLAVES) + " -n 1 "
                                + model.string() + " -s -f nolog";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return false;
    figures.xargsMs = std::min(figures.xargsMs, elapsedMs(start));
    return true;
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

// Alternates kestrand batches and xargs runs so that both see the same load on the machine.
bool measure(const fs::path &dir, Figures &figures)
{
    Swarmdesk swarmdesk;
    MpiJob job;
    if (!job.start(SLAVES + 1, dir.string(), swarmdesk.port()) || !swarmdesk.startJob(SLAVES + 1).empty())
        return false;
    const pid_t master = masterPid(dir);
    bool ok = master > 0 && swarmdesk.command(runCommand(SLAVES)) == "#6#OK#$#";
    for (int i = 0; ok && i < REPEATS; ++i)
        ok = kestrandBatch(swarmdesk, master, figures) && xargsBatch(dir / "SimTemp" / "Simulation1" / "model", figures);
    ok = swarmdesk.command(controllerFrame({"F"})) == "#6#OK#$#" && ok;
    ok = job.wait(60) == 0 && ok;
    figures.dispatchMs = meanDispatchMs(dir);
    return ok;
}

bool compare(const char *sleepMs)
{
    setenv("KESTRAND_BENCH_SLEEP_MS", sleepMs, 1);
    const fs::path dir = makeJobDirectory();
    Figures figures;
    const bool ran = !dir.empty() && measure(dir, figures);
    fs::remove_all(dir);
    if (!ran) {
        std::printf("kestrand benchmark with a %s ms model failed\n", sleepMs);
        return false;
    }
    char what[96];
    std::snprintf(what, sizeof what, "kestrand %d runs of a %s ms model, %d slaves", RUNS, sleepMs, SLAVES);
    printComparison(what, figures.kestrandMs, "xargs -P 3 running the model", figures.xargsMs);
    std::printf("  dispatch overhead per run %.2f ms (a run on one slave: kestrand %.2f ms, xargs %.2f ms)\n",
                figures.dispatchMs, figures.kestrandMs * SLAVES / RUNS, figures.xargsMs * SLAVES / RUNS);
    std::printf("  master CPU during the batch %.2f %% of a core\n", figures.masterCpuPercent);
    return true;
}

} // namespace

int main()
{
    const bool sleeping = compare("50");
    const bool noop = compare("0");
    return sleeping && noop ? 0 : 1;
}
