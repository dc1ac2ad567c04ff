/*
 * Points the user-scope native settings at a temporary folder and clears them on creation and on
 * destruction.
 */
#include "settingssandbox.h"

#include <QCoreApplication>
#include <QSettings>

SettingsSandbox::SettingsSandbox()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Morvel Labs"));
    QCoreApplication::setApplicationName(QStringLiteral("VRX Editor"));
    // Set before any QSettings is created, so the QSettings() below already opens the store in the
    // sandbox folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings().clear();
}

SettingsSandbox::~SettingsSandbox()
{
    QSettings().clear();
}
