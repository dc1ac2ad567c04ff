#pragma once

#include "filechangewatch.h"

#include <QString>
#include <QStringList>

// The file a document was read from, what a save of the document over that
// file would drop or change there, and the file on disk that the document
// was last read from or written to.
class DocumentOrigin
{
public:
    DocumentOrigin() = default;
    // `readState` is the file as it was when the read began.
    DocumentOrigin(const QString &path, const QStringList &itemsLostOnSave, const FileChangeWatch::FileState &readState);

    // Whether a save to `path` would replace the file read with a file of
    // another format.
    bool isReplacedByAnotherFormat(const QString &path) const;
    // What a save to `path` drops or changes; nothing for any other file
    // than the one read.
    QStringList itemsLostBySavingTo(const QString &path) const;
    // Whether `path`, in the state `now`, holds another file than the one the
    // document was last read from or written to there: another program changed
    // or replaced it, and a save would drop that change. Whatever the user
    // answered when the change was noticed, the document does not hold it.
    bool isChangedOnDisk(const QString &path, const FileChangeWatch::FileState &now) const;
    // The whole document was written to `path`, which is in `state` now.
    void markWritten(const QString &path, const FileChangeWatch::FileState &state);
    // A write to `path` failed and put back the file that was in `before`,
    // which is in `after` now.
    void markPutBack(const QString &path, const FileChangeWatch::FileState &before,
                     const FileChangeWatch::FileState &after);

private:
    QString readPath;
    QStringList itemsLost;
    QString matchedPath;
    FileChangeWatch::FileState matchedState;
};
