/*
 * Helpers for benchmarks that compare sides. takeTurns runs each Side's callback round by round,
 * rotating which side goes first, and fills that side's StepSeries. printSide and compare report
 * from those series, and peerStep turns one run of an outside program into a StepSample. BenchRun
 * gathers the repeat count, the cases asked for and a scratch folder.
 */
#include "sidebyside.h"

#include "benchtimer.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>

#include <cstdio>

namespace {

// A template for a QTemporaryDir named `name` in $VRX_BENCH_DIR, else in the
// temporary folder.
QString benchFolderTemplate(const char *name)
{
    const QByteArray base = qgetenv("VRX_BENCH_DIR");
    return (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) + QLatin1Char('/')
        + QLatin1String(name) + QStringLiteral("-XXXXXX");
}

} // namespace

bool takeTurns(const char *step, std::vector<Side> &sides, int repeats)
{
    for (int round = 0; round < repeats; ++round) {
        QString line =
            QStringLiteral("  %1 round %2 (load %3):").arg(QLatin1String(step)).arg(round + 1).arg(loadAverage());
        for (size_t k = 0; k < sides.size(); ++k) {
            // Rotates the start: with three sides, the first round runs 0, 1, 2, the second 1, 2,
            // 0 and the third 2, 0, 1.
            Side &side = sides[(k + size_t(round)) % sides.size()];
            StepSample sample;
            // A failed run ends the whole comparison at once, leaving samples from earlier rounds
            // in place and printing nothing for this round.
            if (!side.run(&sample))
                return false;
            side.samples.add(sample);
            line += QStringLiteral(" %1 %2 ms,").arg(QLatin1String(side.name)).arg(sample.milliseconds, 0, 'f', 1);
        }
        // Drops the comma after the last side.
        line.chop(1);
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }
    return true;
}

void printSide(const Side &side)
{
    std::printf("    %-28s %s\n", side.name, qPrintable(side.samples.summary()));
}

void compare(const QString &what, const Side &ours, const Side &peer, const char *goal)
{
    printComparison(qPrintable(what), ours.samples.best().milliseconds, peer.name, peer.samples.best().milliseconds);
    std::printf("    ratio of the medians %.2f; goal: %s\n",
                ours.samples.medianMilliseconds() / peer.samples.medianMilliseconds(), goal);
}

bool peerStep(const QString &program, const QStringList &arguments, StepSample *sample)
{
    QProcess process;
    process.start(program, arguments);
    // Allows 30 s to start and an hour to finish; a timeout or a nonzero exit code fails the step.
    if (!process.waitForStarted(30000) || !process.waitForFinished(3600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                     process.readAllStandardError().constData());
        return false;
    }
    // simplified() trims and collapses whitespace, so a trailing newline adds no empty field, and
    // exactly the five fields of the documented line must remain.
    const QList<QByteArray> fields = process.readAllStandardOutput().simplified().split(' ');
    if (fields.size() != 5) {
        std::fprintf(stderr, "%s %s gave no timing\n", qPrintable(program),
                     qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    sample->milliseconds = fields[0].toDouble();
    sample->pageFaults = fields[1].toLongLong();
    sample->hugePageFaults = fields[2].toLongLong();
    sample->reportedMiB = fields[3].toLongLong();
    sample->dirtyMiBAtStart = fields[4].toLongLong();
    return true;
}

int benchRepeats(int fallback)
{
    bool set = false;
    const int asked = qEnvironmentVariableIntValue("VRX_BENCH_REPEATS", &set);
    // A value that is not a number, or is zero or negative, falls back.
    return set && asked > 0 ? asked : fallback;
}

BenchRun::BenchRun(int argc, char **argv, const char *name, int defaultRepeats)
    : repeats(benchRepeats(defaultRepeats))
    , m_folder(benchFolderTemplate(name))
{
    for (int a = 1; a < argc; ++a)
        m_asked << QByteArray(argv[a]);
    if (!m_folder.isValid())
        std::fprintf(stderr, "cannot create the benchmark folder\n");
}

bool BenchRun::wants(const char *which) const
{
    // An empty argument list wants every case; otherwise the name must match one argument exactly.
    return m_asked.isEmpty() || m_asked.contains(QByteArray(which));
}
