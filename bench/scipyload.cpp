/*
 * Times scipy.io.loadmat by running a Python script under /usr/bin/python3. The script loads the
 * file the given number of times in one process and prints its fastest load in milliseconds, which
 * is read back from standard output.
 */
#include "scipyload.h"

#include <QByteArrayList>
#include <QProcess>

#include <cstdio>

namespace {

const char *const scipyLoad = R"(
import sys, time
import scipy.io as sio
best = 1e300
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    sio.loadmat(sys.argv[1])
    best = min(best, (time.perf_counter() - start) * 1000)
print(best)
)";

} // namespace

double scipyLoadMilliseconds(const QString &path, int repeats)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(scipyLoad), path, QString::number(repeats)});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        // With empty stderr the split still yields one empty line, so last() is valid.
        const QByteArrayList lines = python.readAllStandardError().trimmed().split('\n');
        std::printf("  scipy.io.loadmat refuses %s: %s\n", qPrintable(path), lines.last().constData());
        return -1;
    }
    return python.readAllStandardOutput().trimmed().toDouble();
}
