#pragma once

#include <QString>

#include <QtGlobal>

// Which file a path or descriptor leads to, told apart from every other file
// that has had or will have its device and inode: the file's birth time
// tells a file from a later one that got its freed inode. Where the file
// system keeps no birth time, two such files look the same.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bornNs = 0;

    // The file open on `descriptor`; an invalid identity when it cannot be examined.
    static FileIdentity ofDescriptor(int descriptor);
    // The file at `path`, following symbolic links; invalid when there is none.
    static FileIdentity ofPath(const QString &path);

    bool isValid() const { return inode != 0; }
    // A name for the file that no other file has had: device, inode and birth time.
    QString key() const;
    // Whether the file was the same device and inode, whatever its birth time.
    bool sharesInodeWith(const FileIdentity &other) const;
    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};
