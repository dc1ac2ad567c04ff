#include "filesizelimitedprocess.h"

#include <unistd.h>

#include <csignal>

namespace {

// The exit code of a child that could not set the limit.
constexpr int limitNotSet = 126;

} // namespace

FileSizeLimitedProcess::FileSizeLimitedProcess(qint64 limitBytes)
    : m_limit(rlim_t(limitBytes))
{
}

void FileSizeLimitedProcess::setupChildProcess()
{
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit fileSize = {m_limit, m_limit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        ::_exit(limitNotSet);
}
