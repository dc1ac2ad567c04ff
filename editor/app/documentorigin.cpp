/*
 * Tracks the file a document was read from, with what saving over it would drop, and the file last
 * read or written, with its state then. Later states of that file are compared with this state to
 * notice changes made outside the program.
 */
#include "documentorigin.h"

#include "fileformats.h"

DocumentOrigin::DocumentOrigin(const QString &path, const QStringList &itemsLostOnSave,
                               const FileChangeWatch::FileState &readState)
    : readPath(path)
    , itemsLost(itemsLostOnSave)
    , matchedPath(path)
    , matchedState(readState)
{
}

bool DocumentOrigin::isReplacedByAnotherFormat(const QString &path) const
{
    return !readPath.isEmpty() && path == readPath && !writerKeepsFormat(path);
}

QStringList DocumentOrigin::itemsLostBySavingTo(const QString &path) const
{
    return path == readPath ? itemsLost : QStringList();
}

bool DocumentOrigin::isChangedOnDisk(const QString &path, const FileChangeWatch::FileState &now) const
{
    // A file that is gone loses nothing when the save writes it again.
    return !matchedPath.isEmpty() && path == matchedPath && now.exists && now != matchedState;
}

void DocumentOrigin::markWritten(const QString &path, const FileChangeWatch::FileState &state)
{
    // Once the document is written over the file read, that file holds everything the document
    // holds, so a later save there loses nothing.
    if (path == readPath)
        itemsLost.clear();
    matchedPath = path;
    matchedState = state;
}

void DocumentOrigin::markPutBack(const QString &path, const FileChangeWatch::FileState &before,
                                 const FileChangeWatch::FileState &after)
{
    // The match moves only if the restored file is the one last matched. Otherwise the file stays
    // unmatched.
    if (path == matchedPath && before == matchedState)
        matchedState = after;
}
