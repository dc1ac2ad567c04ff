#pragma once

#include <QProcess>

#include <sys/resource.h>

// A process started as under `ulimit -f`: its files may not grow past the
// limit, and the signal the limit raises keeps its default, which ends the
// process.
class FileSizeLimitedProcess : public QProcess
{
public:
    explicit FileSizeLimitedProcess(qint64 limitBytes);

protected:
    void setupChildProcess() override;

private:
    rlim_t m_limit;
};
