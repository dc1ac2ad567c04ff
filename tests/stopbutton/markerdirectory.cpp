/*
 * Creates a fresh temporary directory and makes it the working directory. The previous one is held
 * as an open descriptor, so the destructor can return to it. touch and exists take names relative
 * to the working directory, and so act inside this directory. files lists the names in it. The
 * destructor removes the listed files, then the directory, then goes back.
 */
#include "markerdirectory.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

MarkerDirectory::MarkerDirectory()
{
    char templ[] = "/tmp/markersXXXXXX";
    EXPECT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    // Kept as a descriptor rather than a path, so fchdir can return to it in the destructor.
    savedCwd = open(".", O_RDONLY | O_DIRECTORY);
    EXPECT_GE(savedCwd, 0);
    EXPECT_EQ(chdir(dir.c_str()), 0);
}

MarkerDirectory::~MarkerDirectory()
{
    for (const std::string &name : files())
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    EXPECT_EQ(fchdir(savedCwd), 0);
    close(savedCwd);
}

std::set<std::string> MarkerDirectory::files() const
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    // An empty set is returned if the directory is gone, for example after a test removed it.
    if (d == nullptr)
        return names;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(d);
    return names;
}

void MarkerDirectory::touch(const std::string &name)
{
    // Mode "w" creates the file, or empties one that already exists.
    FILE *f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
}

bool MarkerDirectory::exists(const std::string &name)
{
    struct stat sb;
    return stat(name.c_str(), &sb) == 0;
}

// The shared marker's name followed by the number; for example 48271 gives
// "__ContinueOptimization48271".
std::string ownMarker(long long n)
{
    return "__ContinueOptimization" + std::to_string(n);
}
