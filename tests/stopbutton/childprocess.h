#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A program started in a directory with its display and further
// environment set, killed if it still runs when the object goes.
class ChildProcess
{
public:
    struct Options
    {
        std::string directory;
        std::string display; // empty: DISPLAY unset
        bool removeDirectoryFirst = false;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string errorFile; // empty: standard error is the test's own
    };

    ChildProcess(const std::vector<std::string> &argv, const Options &options);
    ~ChildProcess();

    bool running();
    // The exit code once the program ended within the time, else nothing;
    // -1 when it was killed by a signal.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

private:
    pid_t pid = -1;
    std::optional<int> status;
};

// Polls cond every few milliseconds until it holds or the time is up.
bool waitUntil(const std::function<bool()> &cond, std::chrono::milliseconds timeout);
