#pragma once

#include <string>
#include <vector>

// What a run's arguments ask of this runtime. Arguments it does not know are
// the host's or the model's and are passed over.
//   -start T, -stop T, -interval H   override the model's experiment
//   -warmup S                        take S seconds before the first communication point
//   -step-delay S                    take S more seconds over each step between communication points
//   -fail                            fail before the first communication point
//   -fail-at T                       fail at the first communication point at or after T
//   -no-thread-data                  the run has no per-thread data
//   -request T:TEXT                  deliver TEXT as a request at time T
//   -echo-args FILE                  write every argument, one a line, to FILE
//   -result FILE                     write the time and the states at every communication
//                                    point to FILE as a result file
struct TimedRequest
{
    double time;
    std::string text;
};

struct RunOptions
{
    bool hasStartTime = false;
    double startTime = 0;
    bool hasStopTime = false;
    double stopTime = 0;
    bool hasInterval = false;
    double interval = 0;
    double warmupSeconds = 0;
    double stepDelaySeconds = 0;
    bool failAtStart = false;
    bool hasFailTime = false;
    double failTime = 0;
    bool noThreadData = false;
    std::vector<TimedRequest> requests;
    std::string echoFile;
    std::string resultFile;
};

// False when an option lacks its value or the value is malformed; the other
// options are read all the same.
bool parseRunOptions(int argc, char **argv, RunOptions &options);
