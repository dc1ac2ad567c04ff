#include "replacingfilewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

ReplacingFileWrite::ReplacingFileWrite(const QString &targetPath)
    : m_targetPath(targetPath)
{
}

ReplacingFileWrite::~ReplacingFileWrite()
{
    if (!m_folderPath.isEmpty())
        QDir(m_folderPath).removeRecursively();
}

bool ReplacingFileWrite::open()
{
    const QFileInfo target(m_targetPath);
    QTemporaryDir folder(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!folder.isValid()) {
        errorString = QObject::tr("Cannot create a file in %1: %2").arg(target.absolutePath(), folder.errorString());
        return false;
    }
    folder.setAutoRemove(false);
    m_folderPath = folder.path();
    m_temporaryPath = m_folderPath + QLatin1Char('/') + target.fileName();
    return true;
}

QString ReplacingFileWrite::temporaryPath() const
{
    return m_temporaryPath;
}

bool ReplacingFileWrite::commit()
{
    const QFileDevice::Permissions permissions = QFile::exists(m_targetPath)
        ? QFile::permissions(m_targetPath)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
            | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!QFile::setPermissions(m_temporaryPath, permissions)) {
        errorString = QObject::tr("Cannot set the permissions of %1").arg(m_temporaryPath);
        return false;
    }
    // rename() replaces the target in one step, so no reader ever sees half a file.
    if (std::rename(QFile::encodeName(m_temporaryPath).constData(), QFile::encodeName(m_targetPath).constData()) != 0) {
        errorString = QObject::tr("Cannot replace %1: %2").arg(m_targetPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QDir(m_folderPath).removeRecursively();
    m_folderPath.clear();
    return true;
}
