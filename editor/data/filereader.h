#pragma once

#include <QString>
#include <QStringList>

class File;

// Reads one file into a new tree. The caller takes `root` after a successful
// read and owns it from then on; deleting the reader never frees the tree.
class FileReader
{
public:
    explicit FileReader(const QString &path);
    virtual ~FileReader();

    // Builds `root` from `path`; true when a tree was built.
    virtual bool read() = 0;

    QString path;
    File *root = nullptr;
    QString errorString;
    QStringList messages;
    // The objects of the file that a save of the tree over it drops or
    // changes, one text each: left out or changed by the read, or kept by no
    // writer of the file's format. Empty after a complete read.
    QStringList itemsLostOnSave;

    // An object the read left out or changed; the load tells of it too.
    void reportLostItem(const QString &text);

protected:
    // Ends a read that ran out of memory as a failed one: frees the tree
    // built so far and says why. Returns false, the read's result.
    bool failForLackOfMemory();
};
