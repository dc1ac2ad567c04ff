#include "filesizelimit.h"

#include <signal.h>

namespace {

void ignoreFileSizeSignal(int)
{
}

} // namespace

void failWritesPastTheFileSizeLimit()
{
    // A handler that does nothing rather than SIG_IGN: a program started
    // from here gets the default back at exec, as if this one had not
    // touched the signal.
    struct sigaction action = {};
    action.sa_handler = ignoreFileSizeSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}
