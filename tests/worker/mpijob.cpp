/*
 * Starts Open MPI jobs for tests and cleans up after them. MpiJob forks a child that prepares its
 * process group, output and sanitizer settings, then execs either mpirun on kestrand or a bash
 * script. The object keeps the child's pid, -1 when there is none. wait polls that pid until a
 * deadline and otherwise kills the job: SIGTERM first, SIGKILL to the whole group after a grace
 * period. The free functions scan /proc for processes whose working directory lies under a given
 * directory, to wait for, kill or pick out ranks. They also list the sanitizer report files
 * written there.
 */
#include "mpijob.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr auto POLL_PAUSE = std::chrono::milliseconds(20);
constexpr int TERM_GRACE_SECONDS = 10;

void appendOption(const char *variable, const std::string &option)
{
    const char *old = std::getenv(variable);
    // Appends with ':' so settings already in the environment stay. Example: "detect_leaks=1"
    // becomes "detect_leaks=1:log_path=/tmp/x/sanitizer".
    const std::string value = old && *old ? std::string(old) + ":" + option : option;
    setenv(variable, value.c_str(), 1);
}

// In the forked child that starts a job: its own process group, ended with the test process, running in
// directory, sanitizer reports written to files there and Open MPI's leaks suppressed; standard error, and
// standard output too when both is set, go to outputFile when one is named.
void prepareJobProcess(const std::string &directory, const std::string &outputFile, bool both)
{
    // The job ends when the test process is killed, say by ctest's time-out.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        _exit(126);
    // The child becomes leader of a group whose id is its pid, which is what kill(-pid, SIGKILL)
    // later targets.
    setpgid(0, 0);
    if (chdir(directory.c_str()) != 0)
        _exit(126);
    if (!outputFile.empty()) {
        const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Setup failures exit 126, so they are told apart from a failed exec, which exits 127.
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0 || (both && dup2(fd, STDOUT_FILENO) < 0))
            _exit(126);
    }
    appendOption("ASAN_OPTIONS", "log_path=" + directory + "/sanitizer");
    appendOption("UBSAN_OPTIONS", "log_path=" + directory + "/sanitizer");
    // Open MPI's plugins stay loaded so that their leaks can be matched by the suppressions.
    appendOption("LSAN_OPTIONS", std::string("suppressions=") + MPI_LSAN_SUPPRESSIONS + ":fast_unwind_on_malloc=0:print_suppressions=0");
    setenv("OMPI_MCA_mca_base_component_disable_dlclose", "1", 1);
    setenv("PMIX_MCA_mca_base_component_disable_dlclose", "1", 1);
}

[[noreturn]] void execMpirun(int processes, const std::string &directory, int controllerPort,
                             const std::string &errorFile, const std::string &controllerHost)
{
    prepareJobProcess(directory, errorFile, false);
    const std::string np = std::to_string(processes);
    const std::string port = std::to_string(controllerPort);
    execlp("mpirun", "mpirun", "--allow-run-as-root", "--oversubscribe", "-np", np.c_str(), "--mca", "btl",
           "self,vader,tcp", "--mca", "btl_tcp_if_include", "lo", "--mca", "oob_tcp_if_include", "lo", "--mca",
           "btl_vader_single_copy_mechanism", "none", KESTRAND_PATH, controllerHost.c_str(), port.c_str(),
           static_cast<char *>(nullptr));
    // Reached only when execlp fails.
    _exit(127);
}

// Runs script as a user who starts a job by hand; the environment carries what execMpirun puts on mpirun's
// command line.
[[noreturn]] void execScript(const std::string &script, const std::string &directory, const std::string &outputFile)
{
    prepareJobProcess(directory, outputFile, true);
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    setenv("OMPI_MCA_btl", "self,vader,tcp", 1);
    setenv("OMPI_MCA_btl_tcp_if_include", "lo", 1);
    setenv("OMPI_MCA_oob_tcp_if_include", "lo", 1);
    setenv("OMPI_MCA_btl_vader_single_copy_mechanism", "none", 1);
    execlp("bash", "bash", "-e", "-c", script.c_str(), static_cast<char *>(nullptr));
    _exit(127);
}

} // namespace

MpiJob::~MpiJob()
{
    // A job still running when the object goes is ended rather than left orphaned.
    if (pid > 0)
        kill();
}

bool MpiJob::start(int processes, const std::string &directory, int controllerPort, const std::string &errorFile,
                   const std::string &controllerHost)
{
    // fork gives -1 on failure, so false is returned. The child never comes back here, since it
    // execs or _exits.
    pid = fork();
    if (pid == 0)
        execMpirun(processes, directory, controllerPort, errorFile, controllerHost);
    return pid > 0;
}

bool MpiJob::startScript(const std::string &script, const std::string &directory, const std::string &outputFile)
{
    pid = fork();
    if (pid == 0)
        execScript(script, directory, outputFile);
    return pid > 0;
}

int MpiJob::wait(int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Cleared so the destructor and kill do not act on a pid that has been reaped and may
            // be reused.
            pid = -1;
            // Example: a job ended by SIGKILL, signal 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(POLL_PAUSE);
    }
    if (pid > 0)
        kill();
    return -1;
}

void MpiJob::stop()
{
    if (pid > 0)
        ::kill(pid, SIGTERM);
}

// mpirun ends its ranks on SIGTERM; whatever is left of the group is killed.
void MpiJob::kill()
{
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TERM_GRACE_SECONDS);
    int status = 0;
    // Gives mpirun up to TERM_GRACE_SECONDS to end its ranks. The group is sent SIGKILL either
    // way, so whatever else is left in it goes too, and the final waitpid reaps mpirun.
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(POLL_PAUSE);
    ::kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
}

std::vector<pid_t> processesWorkingIn(const std::string &directory)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
        // rfind at 0 is a prefix test, so processes in subdirectories of directory count too.
        // Entries whose cwd cannot be read are skipped.
        if (!error && cwd.string().rfind(directory, 0) == 0)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::vector<pid_t> awaitProcessesEnded(const std::string &directory, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<pid_t> left = processesWorkingIn(directory);
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(POLL_PAUSE);
        left = processesWorkingIn(directory);
    }
    return left;
}

void killProcessesWorkingIn(const std::string &directory)
{
    for (pid_t pid : processesWorkingIn(directory))
        ::kill(pid, SIGKILL);
}

pid_t rankProcess(const std::string &directory, int rank)
{
    // Entries in environ end with NUL, so the trailing '\0' keeps rank 1 from matching
    // "OMPI_COMM_WORLD_RANK=12".
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank) + '\0';
    for (pid_t pid : processesWorkingIn(directory)) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::ifstream comm(proc + "/comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream environ(proc + "/environ", std::ios::binary);
        std::stringstream environment;
        environment << environ.rdbuf();
        if (name == "kestrand" && environment.str().find(wanted) != std::string::npos)
            return pid;
    }
    return -1;
}

std::vector<std::string> sanitizerReports(const std::string &directory)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().rfind("sanitizer", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}
