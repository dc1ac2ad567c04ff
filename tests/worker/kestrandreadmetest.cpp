// The README's kestrand example, run as it stands there, with the example controller and model of the build.
#include "mpijob.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Upper bound for the whole example script; past it, wait kills the job and returns -1, so the
// exit-status expectation fails.
constexpr int SCRIPT_SECONDS = 240;
// How long TearDown lets processes working in top take to end before they count as left behind.
constexpr int EVENT_SECONDS = 60;

std::string readText(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first shell block of the README's section on kestrand.
std::string kestrandExample()
{
    const std::string readme = readText(README_PATH);
    const size_t section = readme.find("\n## Running kestrand\n");
    const std::string opening = "```sh\n";
    const size_t start = readme.find(opening, section);
    const size_t end = readme.find("```\n", start + opening.size());
    // When the heading is missing, find(opening, npos) also gives npos, so one check covers both.
    // A "## " heading found before start means the first sh block belongs to a later section, so
    // nothing is returned.
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos
        || readme.find("\n## ", section + 1) < start)
        return "";
    // Example: the fence at 100 and the closing one at 150 give substr(106, 44), the text between
    // them without the fences.
    return readme.substr(start + opening.size(), end - start - opening.size());
}

// A stand-in for the top of the source tree, whose build/release is the build under test.
class KestrandReadmeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X's of pattern in place, so pattern then names the created
        // directory.
        char pattern[] = "/tmp/kestrandreadme-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        fs::create_directories(top / "build");
        // With top standing in for the source tree, paths under build/release in the example reach
        // the build under test.
        fs::create_directory_symlink(BUILD_ROOT, top / "build" / "release");
    }

    void TearDown() override
    {
        // wait(0) sets its deadline to now, so it kills the job at once and the message shows -1.
        if (script.running())
            ADD_FAILURE() << "the example still ran at the end of the test; killed: " << script.wait(0);
        // Leftovers are first reported as a failure, then killed, so none outlive the test.
        // Sanitizer reports are read before remove_all deletes them.
        EXPECT_EQ(awaitProcessesEnded(top.string(), EVENT_SECONDS), std::vector<pid_t>()) << "processes left behind";
        killProcessesWorkingIn(top.string());
        for (const auto &report : sanitizerReports(top.string()))
            ADD_FAILURE() << readText(report);
        fs::remove_all(top);
    }

    fs::path top;
    MpiJob script;
};

TEST_F(KestrandReadmeTest, TheExampleRunsABatch)
{
    const std::string example = kestrandExample();
    ASSERT_NE(example.find("kestrand-controller"), std::string::npos) << example;
    const fs::path output = top / "output.txt";
    ASSERT_TRUE(script.startScript(example, top.string(), output.string()));
    EXPECT_EQ(script.wait(SCRIPT_SECONDS), 0) << readText(output);
    const std::string printed = readText(output);
    EXPECT_NE(printed.find("batch of 6 runs: OK\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("finish: OK\n"), std::string::npos) << printed;
    // The six runs' squares, 1 to 36, each on its own line and in this order.
    EXPECT_NE(printed.find("\n1\n4\n9\n16\n25\n36\n"), std::string::npos) << printed;
}

// A port nobody listens on now, so that this job and the README's own, which may run beside it, stay apart.
std::string unusedPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, the address is any interface with port 0, so bind lets the kernel pick a free port,
    // which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    if (probe >= 0)
        close(probe);
    // An empty string when no port could be got; the caller asserts against it.
    return bound ? std::to_string(ntohs(address.sin_port)) : "";
}

std::string replacedAll(std::string text, const std::string &from, const std::string &to)
{
    // Searching again after the inserted text keeps a replacement that contains from, say "5000"
    // to "15000", from being matched again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(KestrandReadmeTest, TheExampleSaysWhyABatchFailed)
{
    const std::string example = kestrandExample();
    // The rewrite below needs both the directory and the port to be in the example; otherwise it
    // would silently test nothing.
    ASSERT_NE(example.find("cd build/kestrand-job"), std::string::npos) << example;
    ASSERT_NE(example.find("5000"), std::string::npos) << example;
    const std::string port = unusedPort();
    ASSERT_NE(port, "");
    // A failure list that cannot be removed makes the master answer ERROR.
    const std::string blocked = "mkdir -p build/kestrand-job/SimTemp/SimulationFailureIndices.txt/blocker\n"
        + replacedAll(example, "5000", port);
    const fs::path output = top / "output.txt";
    ASSERT_TRUE(script.startScript(blocked, top.string(), output.string()));
    // bash -e ends the script with a non-zero status at the first failing command.
    EXPECT_NE(script.wait(SCRIPT_SECONDS), 0);
    const std::string printed = readText(output);
    EXPECT_NE(printed.find("batch of 6 runs: ERROR\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("TimeInfo0.txt"), std::string::npos) << "the reason's place is not named: " << printed;
    EXPECT_NE(printed.find("Master: Cannot remove (access denied) file\n"), std::string::npos)
        << "the reason is not said: " << printed;
}

} // namespace
