#pragma once

#include "fileidentity.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

// The watch on the files of a document window. It reports a change once the
// file has stayed the same (size, time and identity) for a moment, so that a
// file still being written is not read half way, and it keeps watching a
// path after the file behind it is replaced, as renaming a new file over it
// does. A read that fails after a change is reported only when the file then
// stays as it is: a writer that merely paused leads to a quiet retry.
// A file the window itself showed or wrote is no change, nor is a path that
// holds no file: its folder is watched until a file is back.
class FileChangeWatch : public QObject
{
    Q_OBJECT

public:
    // What tells one state of a file on disk from another. Anything but a
    // regular file (a folder, nothing) counts as no file.
    struct FileState
    {
        bool exists = false;
        FileIdentity identity;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileState &other) const;
        bool operator!=(const FileState &other) const { return !(*this == other); }
    };

    explicit FileChangeWatch(QObject *parent = nullptr);

    static FileState stateOf(const QString &path);

    // Watches the path from now on, until watchOnly names another.
    void addPath(const QString &path);
    // Watches the path and stops watching every other one: the document now
    // names this file. An empty path leaves nothing watched.
    void watchOnly(const QString &path);
    // The document shows the file as it was in `state`: read from it, written
    // to it by the window, or kept on the user's word. No change is reported
    // while the file stays so; one that differs already is reported.
    void markShown(const QString &path, const FileState &state);
    // The read that followed the reported change of the path failed for
    // `reason`. stillUnreadable carries it if the file stays as it was
    // reported for a while longer; a change meanwhile is reported instead.
    void reportIfUnchanged(const QString &path, const QString &reason);

signals:
    void changed(const QString &path);
    void stillUnreadable(const QString &path, const QString &reason);

private:
    // A path whose file changed and has not been quiet long enough yet.
    struct Settling
    {
        FileState state;
        QElapsedTimer unchangedFor;
        QString failure; // of the read after the last report, while it waits to be shown
    };

    void onFileChanged(const QString &path);
    void onFolderChanged(const QString &folder);
    void settle(const QString &path);
    void checkSettling();
    // Watches the file now at the path, or its folder while there is none.
    // The platform watches a file, not its path: it drops a replaced file once
    // nothing holds it open any more, and until then it watches that file
    // instead of the new one.
    void keepWatching(const QString &path, const FileState &state);
    void stopWatching(const QString &path);
    void watchFolderOf(const QString &path);
    void releaseFolderOf(const QString &path);

    QFileSystemWatcher watcher;
    QSet<QString> paths;
    // The file each path had when it was watched; no entry while the path
    // holds no file.
    QHash<QString, FileIdentity> watchedFiles;
    QHash<QString, Settling> settling;
    QHash<QString, FileState> reported;
    QHash<QString, FileState> shown;
    QTimer pollTimer;
};
