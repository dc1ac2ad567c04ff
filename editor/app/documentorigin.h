#pragma once

#include <QString>
#include <QStringList>

// The file a document was read from, and what a save of the document over
// that file would drop or change there.
class DocumentOrigin
{
public:
    DocumentOrigin() = default;
    DocumentOrigin(const QString &path, const QStringList &itemsLostOnSave);

    // Whether a save to `path` would replace the file read with a file of
    // another format.
    bool isReplacedByAnotherFormat(const QString &path) const;
    // What a save to `path` drops or changes; nothing for any other file
    // than the one read.
    QStringList itemsLostBySavingTo(const QString &path) const;
    // The whole document was written to `path`: that file holds it now.
    void markWritten(const QString &path);

private:
    QString readPath;
    QStringList itemsLost;
};
