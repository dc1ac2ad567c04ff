// What a save of a large VRX file costs in memory and time, in place (another
// hard link keeps the file there) and by rename, taking turns. Each save runs
// in a process of its own that loads the file first, as the editor holds its
// document, and reports the time of the save and the most memory the save
// took beside the loaded document, sampled: the process's resident memory and
// the machine's shared memory, where a stage in memory shows and resident
// memory does not. With a slack, each process runs in a memory control group
// whose limit, set once the document is loaded, leaves that many MB more:
// there, a process the kernel ended shows as killed. Run by hand, as root for
// the group; the copy of the old contents goes to $XDG_STATE_HOME:
//   save_memory <file.vrx> <rounds> [slack MB]
#include "benchtimer.h"
#include "file.h"
#include "memorylimitedgroup.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr auto sampleInterval = std::chrono::milliseconds(10);
constexpr double mebibyte = 1024.0 * 1024.0;

// The value of `key` in "key: value kB" lines, in bytes.
qint64 kilobytesField(const char *path, const QByteArray &key)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

struct Growth
{
    qint64 resident = 0;
    qint64 shared = 0;
    qint64 both = 0;
};

// Samples, until stopped, how far the process's resident memory and the
// machine's shared memory grew past what they were at the start.
class MemorySampler
{
public:
    MemorySampler()
        : m_resident(kilobytesField("/proc/self/status", "VmRSS:"))
        , m_shared(kilobytesField("/proc/meminfo", "Shmem:"))
        , m_thread([this] {
            while (!m_stop) {
                sample();
                std::this_thread::sleep_for(sampleInterval);
            }
        })
    {
    }

    Growth stop()
    {
        m_stop = true;
        m_thread.join();
        sample();
        return m_peak;
    }

private:
    void sample()
    {
        const qint64 resident = kilobytesField("/proc/self/status", "VmRSS:") - m_resident;
        const qint64 shared = kilobytesField("/proc/meminfo", "Shmem:") - m_shared;
        m_peak.resident = std::max(m_peak.resident, resident);
        m_peak.shared = std::max(m_peak.shared, shared);
        m_peak.both = std::max(m_peak.both, resident + shared);
    }

    const qint64 m_resident;
    const qint64 m_shared;
    Growth m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Outcome
{
    bool reported = false;
    bool saved = false;
    double milliseconds = 0;
    Growth growth;
    qint64 groupPeak = -1;
    int signal = 0;
    QString error;
};

// Loads `path` and saves it in a child, in `group` when there is one.
Outcome saveInChild(const QString &path, const MemoryLimitedGroup *group, qint64 slack)
{
    int report[2];
    if (::pipe(report) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (group && !group->join())
            ::_exit(3);
        VrxFileReader reader(path);
        if (!reader.read())
            ::_exit(4);
        File *document = reader.root;
        if (group && !group->limitTo(group->usage() + slack))
            ::_exit(5);
        MemorySampler sampler;
        const double start = nowMs();
        VrxFileWriter writer(document, path);
        const bool saved = writer.write();
        const double elapsed = nowMs() - start;
        const Growth growth = sampler.stop();
        const QByteArray line = QByteArray::number(saved) + ' ' + QByteArray::number(elapsed, 'f', 0) + ' '
            + QByteArray::number(growth.resident) + ' ' + QByteArray::number(growth.shared) + ' '
            + QByteArray::number(growth.both) + ' ' + writer.errorString.toUtf8().replace('\n', ' ') + '\n';
        if (::write(report[1], line.constData(), size_t(line.size())) != line.size())
            ::_exit(6);
        // Ends without freeing the document, as a kill would.
        ::_exit(0);
    }
    ::close(report[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, int(got));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Outcome outcome;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (group)
        outcome.groupPeak = group->peak();
    const QList<QByteArray> fields = text.trimmed().split(' ');
    if (fields.size() >= 5) {
        outcome.reported = true;
        outcome.saved = fields[0] == "1";
        outcome.milliseconds = fields[1].toDouble();
        outcome.growth = {fields[2].toLongLong(), fields[3].toLongLong(), fields[4].toLongLong()};
        outcome.error = QString::fromUtf8(text.trimmed().mid(fields[0].size() + fields[1].size() + fields[2].size()
                                                             + fields[3].size() + fields[4].size() + 5));
    }
    return outcome;
}

void print(const char *side, const Outcome &outcome)
{
    if (!outcome.reported) {
        std::printf("%-9s %s\n", side,
                    outcome.signal ? qPrintable(QStringLiteral("killed by signal %1").arg(outcome.signal))
                                   : "ended without a report");
        return;
    }
    std::printf("%-9s %s in %7.0f ms; grew by resident %7.0f MiB, shared %7.0f MiB, both %7.0f MiB", side,
                outcome.saved ? "saved  " : "refused", outcome.milliseconds, outcome.growth.resident / mebibyte,
                outcome.growth.shared / mebibyte, outcome.growth.both / mebibyte);
    if (outcome.groupPeak >= 0)
        std::printf("; group peak %7.0f MiB", outcome.groupPeak / mebibyte);
    std::printf("%s%s\n", outcome.saved ? "" : ": ", outcome.saved ? "" : qPrintable(outcome.error));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <file.vrx> <rounds> [slack MB]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QByteArray link = QFile::encodeName(path + QStringLiteral(".link"));
    const int rounds = std::atoi(argv[2]);
    const qint64 slack = argc > 3 ? std::atoll(argv[3]) * 1024 * 1024 : -1;

    std::vector<double> inPlaceTimes;
    std::vector<double> renameTimes;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with the other side.
        for (int turn = 0; turn < 2; ++turn) {
            const bool inPlace = (round + turn) % 2 == 0;
            ::unlink(link.constData());
            if (inPlace && ::link(QFile::encodeName(path).constData(), link.constData()) != 0) {
                std::perror("link");
                return 1;
            }
            std::unique_ptr<MemoryLimitedGroup> group;
            if (slack >= 0) {
                group = std::make_unique<MemoryLimitedGroup>();
                if (!group->unavailable().isEmpty()) {
                    std::fprintf(stderr, "%s\n", qPrintable(group->unavailable()));
                    return 1;
                }
            }
            const Outcome outcome = saveInChild(path, group.get(), slack);
            print(inPlace ? "in place" : "rename", outcome);
            if (outcome.saved)
                (inPlace ? inPlaceTimes : renameTimes).push_back(outcome.milliseconds);
        }
    }
    ::unlink(link.constData());
    if (!inPlaceTimes.empty() && !renameTimes.empty())
        printComparison("best save in place", best(inPlaceTimes), "best save by rename", best(renameTimes));
    printLoadAverage();
    return 0;
}
