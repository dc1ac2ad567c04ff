#pragma once

#include "fileidentity.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Save machinery: the record that an entry of the state folder keeps of the
// file its copy of old contents was made for, and the decision whether a
// file open now is that file.
struct CopyRecord
{
    // The copy's name in its entry; empty when the record is not one of the
    // file it was read for.
    QString copy;
    // What told the file from a later one with its inode when the copy was
    // made; none of it in a record that earlier versions wrote.
    QByteArray handle;
    quint32 generation = 0;
    bool hasGeneration = false;
    // The file's owner when the copy was made; unknown in earlier records.
    uid_t owner = 0;
    bool hasOwner = false;

    enum class Match {
        // Shown to be the file the copy was made for.
        sameFile,
        // Shown to be another file, which got the inode of one that is gone.
        otherFile,
        // Nothing recorded tells: only what the file holds can show it.
        notTold,
    };

    // The record that `text` holds when it was made for a file with the
    // device, inode and birth time of `identity`; without a copy otherwise.
    static CopyRecord parse(const QByteArray &text, const FileIdentity &identity);
    // The text of the record of `copy`, made for the file `identity` names,
    // owned by `owner`, at `realPath`.
    static QByteArray textFor(const FileIdentity &identity, uid_t owner, const QString &realPath, const QString &copy);
    // The path of the file that the record `text` was made for; empty when
    // it names none.
    static QString pathIn(const QByteArray &text);

    bool isValid() const { return !copy.isEmpty(); }
    Match match(const FileIdentity &identity) const;
};
