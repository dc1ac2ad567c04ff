#pragma once

#include <QStringList>

// The "recentFiles" setting: paths in native separator form, newest first,
// each at most once.
namespace RecentFiles {

constexpr int maximumCount = 10;

QStringList paths();
// Puts the path at the front, dropping an earlier entry of it and the oldest beyond the limit.
void record(const QString &path);
void clear();

} // namespace RecentFiles
