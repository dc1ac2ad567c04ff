/*
 * Emits changed for a path once its stat state (existence, identity, size, modification time) has
 * stayed equal for a quiet spell and differs from what markShown last recorded for it. Platform
 * notices for a file or its folder put the path into settling, and a 100 ms timer polls the
 * settling paths until each has been quiet long enough. keepWatching runs on every notice and
 * poll: it re-adds the file watch when another file now sits at the path, and watches the folder
 * instead while there is no regular file. reported holds the state last announced, which
 * reportIfUnchanged compares against so that a failed read is surfaced through stillUnreadable
 * only after a longer quiet spell. stopWatching drops every per-path record at once.
 */
#include "filechangewatch.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Poll period of checkSettling; the timer runs only while some path is settling.
constexpr int pollIntervalMs = 100;
// How long a file must stay the same before a change counts as done.
constexpr qint64 quietMs = 500;
// How long a file that failed to read must stay the same before that is shown.
constexpr qint64 failureQuietMs = 2000;

} // namespace

bool FileChangeWatch::FileState::operator==(const FileState &other) const
{
    return exists == other.exists && identity == other.identity && size == other.size
        && modifiedNs == other.modifiedNs;
}

FileChangeWatch::FileChangeWatch(QObject *parent)
    : QObject(parent)
{
    // settle and reportIfUnchanged start the timer; checkSettling stops it once nothing is left
    // settling.
    pollTimer.setInterval(pollIntervalMs);
    connect(&pollTimer, &QTimer::timeout, this, &FileChangeWatch::checkSettling);
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &FileChangeWatch::onFileChanged);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &FileChangeWatch::onFolderChanged);
}

void FileChangeWatch::addPath(const QString &path)
{
    keepWatching(path, stateOf(path));
}

void FileChangeWatch::watchOnly(const QString &path)
{
    // The other paths are collected first because stopWatching removes entries from paths, which
    // the loop would otherwise be walking.
    const QSet<QString> others = paths - QSet<QString>{path};
    for (const QString &other : others)
        stopWatching(other);
    if (!path.isEmpty())
        addPath(path);
}

void FileChangeWatch::markShown(const QString &path, const FileState &state)
{
    shown.insert(path, state);
    // A file that already differs from the state just recorded starts settling, so the difference
    // is reported once it is quiet.
    if (paths.contains(path) && stateOf(path) != state)
        settle(path);
}

void FileChangeWatch::reportIfUnchanged(const QString &path, const QString &reason)
{
    const FileState now = stateOf(path);
    // The failure is kept only if the path is not already settling, was reported before, and still
    // has that reported state; in every other case the path settles afresh with the failure
    // cleared and is reported as a change instead.
    if (settling.contains(path) || !reported.contains(path) || now != reported.value(path)) {
        settle(path);
        return;
    }
    // The entry waits with the reported state and the failure, so checkSettling applies
    // failureQuietMs and then emits stillUnreadable.
    Settling &entry = settling[path];
    entry.state = now;
    entry.unchangedFor.start();
    entry.failure = reason;
    pollTimer.start();
}

FileChangeWatch::FileState FileChangeWatch::stateOf(const QString &path)
{
    FileState state;
    struct stat info;
    // A failed stat or anything but a regular file returns the default state, with exists false.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return state;
    state.exists = true;
    state.identity = FileIdentity::ofPath(path);
    state.size = static_cast<qint64>(info.st_size);
    // Nanoseconds since the epoch: 12 s and 500 ns give 12000000500.
    state.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

void FileChangeWatch::onFileChanged(const QString &path)
{
    // The watch is renewed first, since a file replaced at the path may have left the platform
    // watching the old one.
    keepWatching(path, stateOf(path));
    settle(path);
}

void FileChangeWatch::onFolderChanged(const QString &folder)
{
    for (const QString &path : qAsConst(paths)) {
        // A folder notice does not name a file, so every path in that folder that has no file
        // watch of its own is treated as changed.
        if (!watchedFiles.contains(path) && QFileInfo(path).absolutePath() == folder)
            onFileChanged(path);
    }
}

void FileChangeWatch::settle(const QString &path)
{
    // Each notice restarts the quiet time, so a burst of writes is reported only quietMs after the
    // last one.
    Settling &entry = settling[path];
    entry.state = stateOf(path);
    entry.unchangedFor.start();
    entry.failure.clear();
    pollTimer.start();
}

void FileChangeWatch::checkSettling()
{
    QStringList done;
    QList<QPair<QString, QString>> unreadable;
    for (auto it = settling.begin(); it != settling.end();) {
        const QString path = it.key();
        Settling &entry = it.value();
        const FileState now = stateOf(path);
        // Each poll renews the watch too, catching a file replaced between notices.
        keepWatching(path, now);
        if (now != entry.state) {
            entry.state = now;
            entry.unchangedFor.start();
            // Moving away from the reported state turns a waiting failure into an ordinary change;
            // moving back to it keeps the failure waiting.
            if (now != reported.value(path))
                entry.failure.clear();
            ++it;
            continue;
        }
        // Quiet spell: 500 ms normally, 2000 ms while a failure waits.
        if (entry.unchangedFor.elapsed() < (entry.failure.isEmpty() ? quietMs : failureQuietMs)) {
            ++it;
            continue;
        }
        // Nothing to read until a file is back, and nothing new in what the document shows.
        const bool isShown = shown.contains(path) && now == shown.value(path);
        // A quiet path is reported only when no failure waits, a file exists and it is not the
        // state the document shows; a waiting failure goes to stillUnreadable; anything else is
        // dropped silently.
        if (entry.failure.isEmpty() && now.exists && !isShown) {
            reported.insert(path, now);
            done.append(path);
        } else if (!entry.failure.isEmpty()) {
            unreadable.append({path, entry.failure});
        }
        // erase returns the next entry, so the loop must not advance the iterator here.
        it = settling.erase(it);
    }
    if (settling.isEmpty())
        pollTimer.stop();
    // Receivers may open a modal box, whose event loop runs this check again.
    for (const QString &path : done)
        emit changed(path);
    for (const auto &[path, reason] : unreadable)
        emit stillUnreadable(path, reason);
}

void FileChangeWatch::keepWatching(const QString &path, const FileState &state)
{
    paths.insert(path);
    const bool watched = watcher.files().contains(path);
    if (!state.exists) {
        // A file deleted while another program holds it open would still be watched.
        if (watched)
            watcher.removePath(path);
        watchedFiles.remove(path);
        watchFolderOf(path);
        return;
    }
    // The same file is still watched, so nothing needs redoing.
    if (watched && watchedFiles.value(path) == state.identity)
        return;
    if (watched)
        watcher.removePath(path);
    // Adding can fail, for example when the file vanished since the stat; the folder is then
    // watched so the file's return is noticed.
    if (watcher.addPath(path)) {
        watchedFiles.insert(path, state.identity);
        releaseFolderOf(path);
    } else {
        watchedFiles.remove(path);
        watchFolderOf(path);
    }
}

void FileChangeWatch::stopWatching(const QString &path)
{
    // Every record of the path goes, so a later addPath starts with nothing reported or shown.
    paths.remove(path);
    if (watcher.files().contains(path))
        watcher.removePath(path);
    watchedFiles.remove(path);
    settling.remove(path);
    reported.remove(path);
    shown.remove(path);
    releaseFolderOf(path);
}

void FileChangeWatch::watchFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!watcher.directories().contains(folder))
        watcher.addPath(folder);
}

void FileChangeWatch::releaseFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder stays watched while any other path in it still depends on the folder watch.
    for (const QString &other : qAsConst(paths)) {
        if (!watchedFiles.contains(other) && QFileInfo(other).absolutePath() == folder)
            return;
    }
    if (watcher.directories().contains(folder))
        watcher.removePath(folder);
}
