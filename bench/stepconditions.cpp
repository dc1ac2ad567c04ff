/*
 * Reads the counters and settings that benchmarks of large steps report, from /proc and /sys, and
 * prepares the machine before a timed step. timeStep calls readSystemCounters before and after
 * each step, settleSystem runs untimed ahead of it, and StepSeries keeps one side's samples for
 * the best, median and summary. Unreadable files yield 0, -1 or "n/a" rather than errors.
 */
#include "stepconditions.h"

#include <QFile>
#include <QStringList>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Stride of the warm-up writes, so every 4 KiB page of the mapping is touched once.
constexpr qint64 pageSize = 4096;

QByteArray readSmallFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The number after `key` in a "key value" listing such as /proc/vmstat, or -1.
qint64 keyedValue(const QByteArray &listing, const QByteArray &key)
{
    for (const QByteArray &line : listing.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Accepts both "thp_fault_alloc 12" as in /proc/vmstat and "Dirty:  12 kB" as in
        // /proc/meminfo; for the second, simplified() leaves the fields Dirty:, 12 and kB, giving
        // 12.
        if (fields.size() >= 2 && (fields[0] == key || fields[0] == key + ':'))
            return fields[1].toLongLong();
    }
    return -1;
}

QString settingText(const char *path)
{
    const QByteArray text = readSmallFile(path).trimmed();
    return text.isEmpty() ? QStringLiteral("n/a") : QString::fromLatin1(text);
}

} // namespace

SystemCounters readSystemCounters()
{
    SystemCounters counters;
    rusage usage{};
    // Minor and major faults together, for this process only.
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        counters.ownPageFaults = usage.ru_minflt + usage.ru_majflt;
    counters.hugePageFaults = keyedValue(readSmallFile("/proc/vmstat"), "thp_fault_alloc");
    const QByteArray reported = readSmallFile("/sys/module/page_reporting/parameters/reported_kib").trimmed();
    // reportedKiB keeps -1 when the module's counter is missing, which timeStep uses to leave
    // reportedMiB at -1.
    if (!reported.isEmpty())
        counters.reportedKiB = reported.toLongLong();
    const QByteArray memory = readSmallFile("/proc/meminfo");
    counters.dirtyKiB = keyedValue(memory, "Dirty") + keyedValue(memory, "Writeback");
    return counters;
}

void settleSystem(qint64 warmBytes)
{
    // Dirty data is flushed before the memory touch, so the step that follows starts with little
    // writeback pending.
    sync();
    void *memory = mmap(nullptr, size_t(warmBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::fprintf(stderr, "mmap %lld bytes: %s\n", static_cast<long long>(warmBytes), std::strerror(errno));
        return;
    }
#ifdef MADV_HUGEPAGE
    // A refused hint is only reported, and the touch goes on with normal pages.
    if (madvise(memory, size_t(warmBytes), MADV_HUGEPAGE) != 0)
        std::fprintf(stderr, "madvise: %s\n", std::strerror(errno));
#endif
    // volatile keeps the compiler from dropping writes to memory that is freed right after; at 1
    // GiB the loop makes 262144 writes.
    auto *bytes = static_cast<volatile char *>(memory);
    for (qint64 at = 0; at < warmBytes; at += pageSize)
        bytes[at] = 1;
    if (munmap(memory, size_t(warmBytes)) != 0)
        std::fprintf(stderr, "munmap: %s\n", std::strerror(errno));
}

void StepSeries::add(const StepSample &sample)
{
    m_samples.append(sample);
}

bool StepSeries::isEmpty() const
{
    return m_samples.isEmpty();
}

const StepSample &StepSeries::best() const
{
    // Needs at least one sample; on ties the earliest run wins, since min_element returns the
    // first smallest.
    return *std::min_element(m_samples.begin(), m_samples.end(), [](const StepSample &a, const StepSample &b) {
        return a.milliseconds < b.milliseconds;
    });
}

double StepSeries::medianMilliseconds() const
{
    QVector<double> times;
    for (const StepSample &sample : m_samples)
        times.append(sample.milliseconds);
    std::sort(times.begin(), times.end());
    const int middle = times.size() / 2;
    // For 4, 1, 3, 2 the sorted times are 1, 2, 3, 4 and middle is 2, giving (2 + 3) / 2 = 2.5; an
    // odd count takes the middle time itself.
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

QString StepSeries::summary() const
{
    const auto [fastest, slowest] = std::minmax_element(
        m_samples.begin(), m_samples.end(),
        [](const StepSample &a, const StepSample &b) { return a.milliseconds < b.milliseconds; });
    const StepSample &top = best();
    return QStringLiteral("best %1 ms, median %2 ms, range %3-%4 ms over %5 runs; best run: %6 own page faults; "
                          "system-wide %7 huge-page faults, %8 MiB returned to the host, %9 MiB dirty at start")
        .arg(top.milliseconds, 0, 'f', 1)
        .arg(medianMilliseconds(), 0, 'f', 1)
        .arg(fastest->milliseconds, 0, 'f', 1)
        .arg(slowest->milliseconds, 0, 'f', 1)
        .arg(m_samples.size())
        .arg(top.pageFaults)
        .arg(top.hugePageFaults)
        .arg(top.reportedMiB < 0 ? QStringLiteral("n/a") : QString::number(top.reportedMiB))
        .arg(top.dirtyMiBAtStart);
}

QString describeSystem()
{
    return QStringLiteral("transparent huge pages: %1; defrag: %2\n"
                          "dirty ratio %3 %, background %4 %; free page reporting: %5\n"
                          "before every timed run: sync, then touch and free the warm-up memory")
        .arg(settingText("/sys/kernel/mm/transparent_hugepage/enabled"),
             settingText("/sys/kernel/mm/transparent_hugepage/defrag"), settingText("/proc/sys/vm/dirty_ratio"),
             settingText("/proc/sys/vm/dirty_background_ratio"),
             QFile::exists(QStringLiteral("/sys/module/page_reporting")) ? QStringLiteral("on")
                                                                         : QStringLiteral("off"));
}

QString loadAverage()
{
    // The first three fields are the 1-, 5- and 15-minute load averages.
    const QList<QByteArray> fields = readSmallFile("/proc/loadavg").split(' ');
    return fields.size() >= 3 ? QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2])
                              : QStringLiteral("n/a");
}
