#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QTimer>

// The watch on the files of a document window. It reports a change once the
// file has stayed the same (size, time and identity) for a moment, so that a
// file still being written is not read half way, and it keeps watching a
// path after the file behind it is replaced, as renaming a new file over it
// does. A read that fails after a change is reported only when the file then
// stays as it is: a writer that merely paused leads to a quiet retry.
class FileChangeWatch : public QObject
{
    Q_OBJECT

public:
    explicit FileChangeWatch(QObject *parent = nullptr);

    // Watches the path from now on; nothing stops watching it.
    void addPath(const QString &path);
    // Reports the path again once it is quiet, as after a change on disk.
    void recheck(const QString &path);
    // The read that followed the reported change of the path failed for
    // `reason`. stillUnreadable carries it if the file stays as it was
    // reported for a while longer; a change meanwhile is reported instead.
    void reportIfUnchanged(const QString &path, const QString &reason);

signals:
    void changed(const QString &path);
    void stillUnreadable(const QString &path, const QString &reason);

private:
    // What tells one state of a file on disk from another.
    struct FileState
    {
        bool exists = false;
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileState &other) const;
        bool operator!=(const FileState &other) const { return !(*this == other); }
    };
    // A path whose file changed and has not been quiet long enough yet.
    struct Settling
    {
        FileState state;
        QElapsedTimer unchangedFor;
        QString failure; // of the read after the last report, while it waits to be shown
    };

    static FileState stateOf(const QString &path);
    void onFileChanged(const QString &path);
    void settle(const QString &path);
    void checkSettling();
    // Watches the file now at the path. The platform watches a file, not its
    // path: it drops a replaced file once nothing holds it open any more, and
    // until then it watches that file instead of the new one.
    void keepWatching(const QString &path, const FileState &state);

    QFileSystemWatcher watcher;
    // Device and inode of the file each watched path had when it was watched.
    QHash<QString, QPair<qint64, qint64>> watchedFiles;
    QHash<QString, Settling> settling;
    QHash<QString, FileState> reported;
    QTimer pollTimer;
};
