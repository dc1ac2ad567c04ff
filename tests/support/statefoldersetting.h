#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// Points XDG_STATE_HOME, where copies of old contents may go, at `folder`
// while the object lives.
class StateFolderSetting
{
public:
    explicit StateFolderSetting(const QString &folder)
        : m_hadValue(qEnvironmentVariableIsSet("XDG_STATE_HOME"))
        , m_value(qgetenv("XDG_STATE_HOME"))
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder));
    }
    ~StateFolderSetting()
    {
        if (m_hadValue)
            qputenv("XDG_STATE_HOME", m_value);
        else
            qunsetenv("XDG_STATE_HOME");
    }
    StateFolderSetting(const StateFolderSetting &) = delete;
    StateFolderSetting &operator=(const StateFolderSetting &) = delete;

private:
    bool m_hadValue;
    QByteArray m_value;
};
