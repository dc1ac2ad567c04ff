/*
 * Reads the runtime's options from argv into RunOptions, skipping argv[0]. Flag options stand
 * alone, value options take the next argument, and any other argument is passed over by itself. A
 * bad or missing value makes the result false, but the loop still reads the rest.
 */
#include "runoptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Succeeds only when strtod consumes every character without a range error and gives a finite
// value: "2.5s" stops at 's', "1e400" sets ERANGE, and "inf" or "nan" fail the finiteness check.
bool parseNumber(const char *text, double &value)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// Splits at the first colon only, so "3.5:a:b" gives time 3.5 and text "a:b"; without a colon
// nothing is read.
bool parseRequest(const char *text, TimedRequest &request)
{
    const char *colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon)
        return false;
    request.text = colon + 1;
    return parseNumber(std::string(text, colon).c_str(), request.time);
}

} // namespace

bool parseRunOptions(int argc, char **argv, RunOptions &options)
{
    bool allValid = true;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i] ? argv[i] : "";
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool valid = true;
        if (option == "-fail") {
            options.failAtStart = true;
            continue;
        }
        if (option == "-no-thread-data") {
            options.noThreadData = true;
            continue;
        }
        if (option == "-start") {
            valid = options.hasStartTime = parseNumber(value, options.startTime);
        } else if (option == "-stop") {
            valid = options.hasStopTime = parseNumber(value, options.stopTime);
        } else if (option == "-interval") {
            valid = options.hasInterval = parseNumber(value, options.interval) && options.interval > 0;
        } else if (option == "-warmup") {
            valid = parseNumber(value, options.warmupSeconds) && options.warmupSeconds >= 0;
        } else if (option == "-step-delay") {
            valid = parseNumber(value, options.stepDelaySeconds) && options.stepDelaySeconds >= 0;
        } else if (option == "-fail-at") {
            valid = options.hasFailTime = parseNumber(value, options.failTime);
        } else if (option == "-request") {
            TimedRequest request;
            valid = parseRequest(value, request);
            options.requests.push_back(request);
        } else if (option == "-echo-args") {
            valid = value != nullptr;
            options.echoFile = value ? value : "";
        } else if (option == "-result") {
            valid = value != nullptr;
            options.resultFile = value ? value : "";
        } else {
            // An unknown argument is skipped alone, so whatever follows it is read as an option in
            // its own right.
            continue;
        }
        allValid = allValid && valid;
        // Steps over the value, even when it was missing or malformed.
        ++i;
    }
    return allValid;
}
