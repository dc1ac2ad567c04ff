#pragma once

#include <optional>
#include <string>
#include <vector>

// Creations and removals of files in one directory, as they happen.
class MarkerWatch
{
public:
    struct Event
    {
        std::string name;
        bool created;
    };

    explicit MarkerWatch(const std::string &directory);
    ~MarkerWatch();

    // Takes in what happened since the last call.
    const std::vector<Event> &events();
    std::optional<Event> first(const std::string &name, bool created);
    // The first file created whose name is not the given one.
    std::optional<std::string> firstCreatedOtherThan(const std::string &name);

private:
    int fd = -1;
    std::vector<Event> seen;
};
