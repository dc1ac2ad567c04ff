#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a program to its end, waiting at most `timeoutMilliseconds`. True when
// it exited normally with 0; `output` gets its standard output, `errors` its
// standard error, or why it did not start or end.
bool runProgram(const QString &program, const QStringList &arguments, QByteArray &output, QString &errors,
                int timeoutMilliseconds = 300000);

// Runs `script` with the system's Python 3 and the given arguments.
bool runPython(const QString &script, const QStringList &arguments, QByteArray &output, QString &errors);
