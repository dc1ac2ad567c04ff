#pragma once

#include <string>

// Feeds a text to standard input and collects standard output while it
// lives, for code that talks on the console.
class ConsoleRedirect
{
public:
    explicit ConsoleRedirect(const std::string &input);
    ~ConsoleRedirect();

    std::string output();

private:
    int savedIn = -1;
    int savedOut = -1;
    int outFd = -1;
};
