/*
 * Runs an external program to its end under QProcess with a time limit, and a Python 3 script
 * through -c.
 */
#include "externalprogram.h"

#include <QProcess>

bool runProgram(const QString &program, const QStringList &arguments, QByteArray &output, QString &errors,
                int timeoutMilliseconds)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMilliseconds)) {
        errors = program + QStringLiteral(" did not finish: ") + process.errorString();
        process.kill();
        // Reaps the killed process, waiting at most 30 seconds, before the QProcess goes.
        process.waitForFinished(30000);
        return false;
    }
    output = process.readAllStandardOutput();
    errors = QString::fromUtf8(process.readAllStandardError());
    // Output and errors are filled either way; a crash or a nonzero exit only makes the answer
    // false.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool runPython(const QString &script, const QStringList &arguments, QByteArray &output, QString &errors)
{
    return runProgram(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments,
                      output, errors, 120000);
}
