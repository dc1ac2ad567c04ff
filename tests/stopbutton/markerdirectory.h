#pragma once

#include <set>
#include <string>

// A fresh temporary directory made the working directory for the test's
// lifetime, where the marker files are created and looked for.
class MarkerDirectory
{
public:
    MarkerDirectory();
    ~MarkerDirectory();

    const std::string &path() const { return dir; }
    std::set<std::string> files() const;
    static void touch(const std::string &name);
    static bool exists(const std::string &name);

private:
    std::string dir;
    int savedCwd = -1;
};

// The own marker's name for a number drawn from the generator.
std::string ownMarker(long long n);
