#include "replacingfilewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

ReplacingFileWrite::ReplacingFileWrite(const QString &targetPath)
    : m_targetPath(targetPath)
{
}

ReplacingFileWrite::~ReplacingFileWrite()
{
    if (!m_temporaryPath.isEmpty())
        QFile::remove(m_temporaryPath);
}

bool ReplacingFileWrite::open()
{
    const QFileInfo target(m_targetPath);
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                        + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(false);
    if (!file.open()) {
        errorString = QObject::tr("Cannot create a file in %1: %2").arg(target.absolutePath(), file.errorString());
        return false;
    }
    m_temporaryPath = file.fileName();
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
    m_temporaryPath.clear();
    return true;
}
