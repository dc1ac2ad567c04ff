#pragma once

#include <QByteArray>
#include <QString>

#include <QtGlobal>

// Save machinery: which file a path or descriptor leads to. Device and inode
// name a file only while it lasts: a file made after it was removed may get
// the same inode. What tells the two apart, where the file system keeps it,
// is the file's birth time, the handle the file system gives for it (which
// carries the inode's generation, renewed each time the inode is reused) and
// that generation itself. Where it keeps none of them, two such files look
// the same here, and only what they hold can tell them apart.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bornNs = 0;
    // The file system's handle for the file, its type first; empty where it
    // gives none.
    QByteArray handle;
    // The inode's generation; only from a descriptor, and only where the file
    // system tells it.
    quint32 generation = 0;
    bool hasGeneration = false;

    // The file open on `descriptor`; an invalid identity when it cannot be examined.
    static FileIdentity ofDescriptor(int descriptor);
    // The file at `path`, following symbolic links; invalid when there is none.
    static FileIdentity ofPath(const QString &path);

    bool isValid() const { return inode != 0; }
    // Whether anything here tells this file from a later one with its inode.
    bool tellsReusedInodes() const { return bornNs != 0 || !handle.isEmpty() || hasGeneration; }
    // The name of the file's entries: device, inode and birth time.
    QString key() const;
    // Whether the file was the same device and inode, whatever else.
    bool sharesInodeWith(const FileIdentity &other) const;
    // The same device, inode and birth time, and the same handle and
    // generation where both know them.
    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};
