#pragma once

#include <QTemporaryDir>

// Points the per-user settings store at a folder of its own for the life of
// the object, so tests neither read nor change the user's settings.
class SettingsSandbox
{
public:
    SettingsSandbox();
    ~SettingsSandbox();

private:
    QTemporaryDir folder;
};
