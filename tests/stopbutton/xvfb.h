#pragma once

#include <sys/types.h>

#include <string>

// A private X server on a display number it picks itself, stopped with
// the object.
class Xvfb
{
public:
    Xvfb();
    ~Xvfb();

    // ":N", or empty when the server did not come up.
    const std::string &display() const { return name; }
    // Ends the server before the object goes.
    void stop();

private:
    pid_t pid = -1;
    std::string name;
};
