// Stands in for the model executable: records how it was started and what it found, then leaves the marker
// files. Control files in the parent directory: "sleep-ms" (a pause in milliseconds), "hold" (wait until
// "release" appears), "spawn" (leave a child behind, its pid in "child<k>.txt"), "signal<k>" (run k is killed by
// a signal before it writes a marker), "fail<k>" (fail run k) and "crowd" (leave as many children behind as its
// first line says, which hold on after SIGTERM and count the SIGTERMs each gets, one int each, in the file its
// second line names with <k> appended; a child that could not be forked has -1 there).
#include "forkedrun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr auto LONGEST_HOLD = std::chrono::minutes(5);
constexpr auto HOLD_PAUSE = std::chrono::milliseconds(10);
constexpr int HIGHEST_PRIORITY = -20;
constexpr int NOT_FORKED = -1;

std::string runNumber(int argc, char **argv)
{
    const std::string head = "../kvin";
    const std::string tail = ".txt";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(head, 0) == 0 && arg.size() > head.size() + tail.size())
            return arg.substr(head.size(), arg.size() - head.size() - tail.size());
    }
    return "unknown";
}

// Line `index`, counted from 0, of a file.
std::string line(int index, const fs::path &path)
{
    std::ifstream in(path);
    std::string text;
    for (int i = 0; i <= index; ++i)
        std::getline(in, text);
    return text;
}

std::string firstLine(const fs::path &path)
{
    return line(0, path);
}

// Writes the file whole under its name, so that a reader never sees it half written.
void publish(const std::string &path, const std::string &text)
{
    std::ofstream(path + ".part") << text;
    fs::rename(path + ".part", path);
}

void record(int argc, char **argv, const std::string &k)
{
    const std::set<std::string> skipped = {argv[0], "failure.", "success.", "status.", "request."};
    std::ostringstream out;
    out << "pid " << getpid() << "\nppid " << getppid() << "\npgid " << getpgrp() << "\ncwd "
        << fs::current_path().string() << "\n";
    out << "staleFailure " << fs::exists("failure.") << "\n";
    for (int i = 0; i < argc; ++i)
        out << "arg " << argv[i] << "\n";
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator("."))
        if (entry.is_regular_file() && !skipped.count(entry.path().filename().string()))
            names.insert(entry.path().filename().string());
    for (const auto &name : names)
        out << "input " << name << " " << firstLine(name) << "\n";
    publish("../record" + k + ".txt", out.str());
}

// A child that outlives this run unless something ends it.
void spawnChild(const std::string &k)
{
    const pid_t child = fork();
    if (child == 0) {
        std::this_thread::sleep_for(LONGEST_HOLD);
        _exit(0);
    }
    publish("../child" + k + ".txt", std::to_string(child) + "\n");
}

int *termsReceived;
int crowdSlot;

void countTerm(int)
{
    __atomic_add_fetch(&termsReceived[crowdSlot], 1, __ATOMIC_SEQ_CST);
}

// Children that outlive this run and SIGTERM, each counting its SIGTERMs in its slot of the terms file.
void leaveCrowd(const std::string &k, int count, const std::string &termsFile)
{
    const std::string terms = termsFile + k;
    const int fd = open(terms.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(count * sizeof(int))) != 0)
        return;
    void *shared = mmap(nullptr, count * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    struct sigaction counting = {};
    counting.sa_handler = countTerm;
    if (shared == MAP_FAILED || sigaction(SIGTERM, &counting, nullptr) != 0)
        return;
    termsReceived = static_cast<int *>(shared);
    // Once the machine has refused a fork for the whole wait, the rest are not waited for.
    int retrySeconds = FORK_RETRY_SECONDS;
    for (crowdSlot = 0; crowdSlot < count; ++crowdSlot) {
        const pid_t child = forkRetrying(retrySeconds);
        if (child < 0) {
            termsReceived[crowdSlot] = NOT_FORKED;
            retrySeconds = 0;
        }
        if (child == 0) {
            // First in line for the processor where allowed, so that on a loaded machine each counts its SIGTERM
            // before the SIGKILL that follows it a second later.
            setpriority(PRIO_PROCESS, 0, HIGHEST_PRIORITY);
            const auto deadline = std::chrono::steady_clock::now() + LONGEST_HOLD;
            while (std::chrono::steady_clock::now() < deadline)
                pause();
            _exit(0);
        }
    }
    signal(SIGTERM, SIG_DFL);
}

void holdUntilReleased()
{
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_HOLD;
    while (!fs::exists("../release") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(HOLD_PAUSE);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string k = runNumber(argc, argv);
    if (fs::exists("../spawn"))
        spawnChild(k);
    if (fs::exists("../crowd"))
        leaveCrowd(k, std::stoi(firstLine("../crowd")), line(1, "../crowd"));
    record(argc, argv, k);
    if (fs::exists("../hold"))
        holdUntilReleased();
    if (fs::exists("../sleep-ms"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(firstLine("../sleep-ms"))));
    if (fs::exists("../signal" + k))
        kill(getpid(), SIGKILL);
    std::ofstream(fs::exists("../fail" + k) ? "failure." : "success.") << k << "\n";
    std::ofstream("status.") << "done\n";
    return 0;
}
