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

protected:
    // Ends a read that ran out of memory as a failed one: frees the tree
    // built so far and says why. Returns false, the read's result.
    bool failForLackOfMemory();
};
