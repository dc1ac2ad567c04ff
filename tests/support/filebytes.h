#pragma once

#include <QByteArray>
#include <QString>

// What the file at `path` holds, or "<missing>" when it cannot be read, so
// that a comparison with any real contents fails.
QByteArray contents(const QString &path);
// Makes the file at `path` hold exactly `bytes`; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);
