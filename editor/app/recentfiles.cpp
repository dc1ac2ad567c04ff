/*
 * Keeps the recently opened paths in the application settings, newest first.
 */
#include "recentfiles.h"

#include <QDir>
#include <QSettings>

namespace {

const QString recentFilesKey = QStringLiteral("recentFiles");

} // namespace

namespace RecentFiles {

QStringList paths()
{
    return QSettings().value(recentFilesKey).toStringList();
}

void record(const QString &path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    QStringList list = paths();
    // Removing the path before prepending it moves a reopened file to the front instead of listing
    // it twice; the list is then cut to maximumCount entries.
    list.removeAll(nativePath);
    list.prepend(nativePath);
    QSettings().setValue(recentFilesKey, QStringList(list.mid(0, maximumCount)));
}

void clear()
{
    QSettings().remove(recentFilesKey);
}

} // namespace RecentFiles
