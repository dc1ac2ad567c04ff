#pragma once

#include <QByteArray>
#include <QVector>

#include <cstdint>

// One recognised part of a runtime request text.
struct RequestPart
{
    enum Kind { TimeScale, Realtime, Set };
    Kind kind;
    double number;       // TimeScale, Realtime
    std::uint32_t tag;   // Set
    QByteArray name;     // Set
    QByteArray value;    // Set
    bool fits;           // Set: name and value within their limits
};

struct ParsedRequest
{
    QVector<RequestPart> parts;
    // The text held a set command or a ";": the runtime's request flag is raised.
    bool setRequest = false;
};

constexpr int maxRequestNameLength = 1023;
constexpr int maxRequestValueLength = 127;

// Splits a request into its ";"-separated parts, each tried from its start
// against "tscale_=<number>", "realtime_=<number>" and
// "set <tag>l <name> <value>". Parts that match none are left out. Numbers
// that overflow and tags that are signed or exceed 32 bits do not match.
ParsedRequest parseRequest(const char *text);
