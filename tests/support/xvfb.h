#pragma once

#include <sys/types.h>

#include <string>

// A private X server for one test, stopped with the object. It takes a
// display number that no other of our servers holds, under a lock kept until
// the server has fully ended: a server that is shutting down removes its
// socket file last, and would remove a successor's on the same number. It
// never resets, so no client of the test can meet it in the middle of a reset.
class Xvfb
{
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    // ":N" once the server accepts connections, or empty when it did not come up.
    const std::string &display() const { return name; }
    // Ends the server before the object goes.
    void stop();

private:
    bool start(int number);

    pid_t pid = -1;
    int numberLock = -1;
    std::string name;
};
