#pragma once

#include <QByteArray>
#include <QString>

// Shared by the save machinery and the program shell: how a path goes to a
// system call and how the call's error comes back as text.

// `path` in the local 8-bit encoding that file names have on disk.
QByteArray encoded(const QString &path);
// The system's text for the error number `error`.
QString systemError(int error);
