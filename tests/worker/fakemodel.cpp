// Stands in for the model executable: records how it was started and what it found, then leaves the marker
// files. Control files in the parent directory: "sleep-ms" (a pause in milliseconds) and "fail<k>" (fail run k).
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

std::string firstLine(const fs::path &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

void record(int argc, char **argv, const std::string &k)
{
    const std::set<std::string> skipped = {argv[0], "failure.", "success.", "status.", "request."};
    std::ostringstream out;
    out << "pid " << getpid() << "\nppid " << getppid() << "\ncwd " << fs::current_path().string() << "\n";
    out << "staleFailure " << fs::exists("failure.") << "\n";
    for (int i = 0; i < argc; ++i)
        out << "arg " << argv[i] << "\n";
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator("."))
        if (entry.is_regular_file() && !skipped.count(entry.path().filename().string()))
            names.insert(entry.path().filename().string());
    for (const auto &name : names)
        out << "input " << name << " " << firstLine(name) << "\n";
    const std::string path = "../record" + k + ".txt";
    std::ofstream(path + ".part") << out.str();
    fs::rename(path + ".part", path);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string k = runNumber(argc, argv);
    record(argc, argv, k);
    if (fs::exists("../sleep-ms"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(firstLine("../sleep-ms"))));
    std::ofstream(fs::exists("../fail" + k) ? "failure." : "success.") << k << "\n";
    std::ofstream("status.") << "done\n";
    return 0;
}
