#pragma once

#include <cstdint>
#include <vector>

// A system call that fails with `error` from now on in this process, as it
// would on a file system or kernel without what it asks for: every call of
// `number`, or only those whose second argument is `secondArgument`.
struct FailingCall
{
    long number;
    int error;
    bool anySecondArgument = true;
    std::uint32_t secondArgument = 0;
};

// Installs a filter that makes `calls` fail; for a forked child, whose
// filter goes with it. False where the kernel refuses filters, or there is
// none written for this architecture.
bool failSystemCalls(const std::vector<FailingCall> &calls);
