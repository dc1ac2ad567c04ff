/*
 * Runs a script through QProcess as /usr/bin/python3 -c, bounding each wait by
 * timeoutMilliseconds.
 */
#include "pythonscript.h"

#include <QProcess>

namespace {

const int timeoutMilliseconds = 120000;

} // namespace

bool runPython(const QString &script, const QStringList &arguments, QByteArray &output, QString &errors)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    // On a timeout or a failed start, errors gets the reason, the process is killed and waited
    // for, and output is left untouched.
    if (!python.waitForFinished(timeoutMilliseconds)) {
        errors = QStringLiteral("python3 did not finish: ") + python.errorString();
        python.kill();
        python.waitForFinished(timeoutMilliseconds);
        return false;
    }
    output = python.readAllStandardOutput();
    errors = QString::fromUtf8(python.readAllStandardError());
    // A crash counts as a failure even when the exit code reads 0.
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}
