#pragma once

#include "corvanemodel.h"
#include "kwdll.h"

#include <string>
#include <vector>

// Runs the sample model through the runtime's main call as corvane does,
// with the arguments after the program name; the runtime's result.
inline int runSampleModel(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "corvane");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(&argument[0]);
    return corvaneMainModel(int(argv.size()), argv.data(), CorvaneModelFunctions());
}
