/*
 * Turns FailingCall entries into a seccomp BPF program and installs it. Calls of another
 * architecture pass; then each entry loads the call number, compares it and, where asked, the
 * second argument, and answers a match with the entry's errno. A call that matches no entry is
 * allowed.
 */
#include "failingcalls.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
// Zero marks an architecture with no filter written; failSystemCalls then returns false.
constexpr std::uint32_t thisArchitecture = 0;
#endif

sock_filter load(std::size_t offset)
{
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offset));
}

sock_filter jumpUnlessEqual(std::uint32_t value, std::uint8_t skip)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip);
}

sock_filter answer(std::uint32_t action)
{
    return BPF_STMT(BPF_RET | BPF_K, action);
}

} // namespace

bool failSystemCalls(const std::vector<FailingCall> &calls)
{
    if (thisArchitecture == 0)
        return false;
    // A call of another architecture is let through: its numbers differ.
    std::vector<sock_filter> steps = {load(offsetof(seccomp_data, arch)),
                                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
                                      answer(SECCOMP_RET_ALLOW)};
    for (const FailingCall &call : calls) {
        const sock_filter fail = answer(SECCOMP_RET_ERRNO | (std::uint32_t(call.error) & SECCOMP_RET_DATA));
        // The number is loaded again for each entry because the entry before may have left args[1]
        // in the accumulator.
        steps.push_back(load(offsetof(seccomp_data, nr)));
        if (call.anySecondArgument) {
            steps.push_back(jumpUnlessEqual(std::uint32_t(call.number), 1));
            steps.push_back(fail);
        } else {
            // Skipping 3 passes over the argument load, its comparison and the failing answer when
            // the number differs.
            steps.push_back(jumpUnlessEqual(std::uint32_t(call.number), 3));
            steps.push_back(load(offsetof(seccomp_data, args[1])));
            steps.push_back(jumpUnlessEqual(call.secondArgument, 1));
            steps.push_back(fail);
        }
    }
    steps.push_back(answer(SECCOMP_RET_ALLOW));
    sock_fprog program = {};
    program.len = static_cast<unsigned short>(steps.size());
    program.filter = steps.data();
    // PR_SET_NO_NEW_PRIVS lets an unprivileged process install the filter; both calls must
    // succeed.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
