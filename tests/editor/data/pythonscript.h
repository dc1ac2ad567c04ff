#pragma once

#include <QString>
#include <QStringList>

// Runs `script` with the system's Python 3 and the given arguments, waiting at
// most two minutes. True when it exited with 0; `output` gets its standard
// output, `errors` its standard error.
bool runPython(const QString &script, const QStringList &arguments, QByteArray &output, QString &errors);
