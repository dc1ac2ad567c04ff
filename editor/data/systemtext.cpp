/*
 * Thin wrappers that turn a path into on-disk bytes and an errno value into text.
 */
#include "systemtext.h"

#include <QFile>

#include <cstring>

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
