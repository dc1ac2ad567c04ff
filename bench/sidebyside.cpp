#include "sidebyside.h"

#include "benchtimer.h"

#include <QDir>

#include <cstdio>

bool takeTurns(const char *step, std::vector<Side> &sides, int repeats)
{
    for (int round = 0; round < repeats; ++round) {
        QString line =
            QStringLiteral("  %1 round %2 (load %3):").arg(QLatin1String(step)).arg(round + 1).arg(loadAverage());
        for (size_t k = 0; k < sides.size(); ++k) {
            Side &side = sides[(k + size_t(round)) % sides.size()];
            StepSample sample;
            if (!side.run(&sample))
                return false;
            side.samples.add(sample);
            line += QStringLiteral(" %1 %2 ms,").arg(QLatin1String(side.name)).arg(sample.milliseconds, 0, 'f', 1);
        }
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

void compareSides(const QString &what, const Side &ours, const Side &peer, const char *goal)
{
    printComparison(qPrintable(what), ours.samples.best().milliseconds, peer.name, peer.samples.best().milliseconds);
    std::printf("    ratio of the medians %.2f; goal: %s\n",
                ours.samples.medianMilliseconds() / peer.samples.medianMilliseconds(), goal);
}

int benchRepeats(int defaultRepeats)
{
    bool repeatsSet = false;
    const int repeatsAsked = qEnvironmentVariableIntValue("VRX_BENCH_REPEATS", &repeatsSet);
    return repeatsSet && repeatsAsked > 0 ? repeatsAsked : defaultRepeats;
}

QString benchFolderTemplate(const char *name)
{
    const QByteArray base = qgetenv("VRX_BENCH_DIR");
    return (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) + QLatin1Char('/')
        + QLatin1String(name) + QStringLiteral("-XXXXXX");
}
