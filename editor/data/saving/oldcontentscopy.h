#pragma once

#include "copystatefolder.h"
#include "fileidentity.h"

#include <QString>

#include <QtGlobal>

// Save machinery: the copy of a file's contents that a save in place keeps
// until the new contents are whole. It is on disk, synced, before the file
// changes, in the user's private state folder and nowhere else: never beside
// the file, where another user could plant or read one, and never in memory
// alone, where a crash or a reboot would take it. Its entry there is named by
// the file's identity and holds a record of the file it was made for, so any
// name of that file finds it, and a file put in its place under the same name
// does not. A copy is used only when its owner alone can have made it: this
// user, or the owner of a file that the superuser saves, whose copy is made
// as that owner, in that owner's state folder (see CopyOwner). It goes
// once the save is marked finished or the old contents are back in the file,
// and never otherwise: the last copy of the old contents is never thrown away.
class OldContentsCopy
{
public:
    OldContentsCopy() = default;
    ~OldContentsCopy();
    OldContentsCopy(const OldContentsCopy &) = delete;
    OldContentsCopy &operator=(const OldContentsCopy &) = delete;

    // Locks the file open for reading and writing on `descriptor` against
    // other saves for as long as that open file lasts, and copies what it
    // holds. A copy that an unfinished save of the file left holds its last
    // whole contents, and is kept instead. False with `errorString` set when
    // another save is at work or no durable copy can be made.
    bool take(int descriptor, const QString &realPath);
    bool taken() const;
    // Whether the copy is one that an unfinished save left, kept by take().
    bool keptFromAnEarlierSave() const;
    QString path() const;
    // The size of the old contents: the room putting them back needs.
    qint64 size() const;
    // A file without a name beside the copy, as its owner's, for what a save
    // writes before the file takes it: it goes when it is closed, also by a
    // kill. -1 with errno set where the copy's folder cannot hold one.
    int createUnnamedFile() const;
    // Writes the copy back through `descriptor`, makes it durable and
    // removes the copy; on false `errorString` says why and names the copy,
    // which stays.
    bool putBack(int descriptor);
    // Records the new contents that the first `length` bytes of `descriptor`
    // hold, by length and checksum, before the file takes them: a kill once
    // the file holds them all leaves a file that the next open can tell
    // whole, so that its copy is not offered. False with `errorString` set
    // when it cannot.
    bool markWritten(int descriptor, qint64 length);
    // Marks the save finished, durably, and then removes the copy; false
    // with `errorString` set when it stays.
    bool remove();

    // Settles what killed saves of the file at `path` left, and returns the
    // copy to offer for it: removes their temporary files, finishes a save
    // that had written all of its new contents, removes a copy that the file
    // equals, and leaves the copy that an unfinished save of this very file
    // kept and that differs from it. Empty when there is none, and while a
    // save of the file is at work.
    static QString settleUnfinishedSave(const QString &path);
    // Puts the copy that an unfinished save left back into the file at `path`
    // and removes it; false with `error` set, naming the copy, otherwise.
    static bool restore(const QString &path, QString *error);
    // Removes that copy without putting it back.
    static bool discard(const QString &path, QString *error);

    QString errorString;

private:
    bool useLeftFor(int descriptor);
    bool useCheckedEntry(const FileIdentity &identity, int descriptor);
    bool makeEntry(int descriptor, const QString &realPath, const FileIdentity &identity);
    bool fillEntry(int filling, const QString &fillingPath, int descriptor, const QString &realPath,
                   const FileIdentity &identity);
    bool copyFrom(int descriptor, qint64 size);
    bool finishWrittenSave(int descriptor);
    // How a refusal to keep a copy starts: it says for whom the copy would be.
    QString noSafetyCopy() const;
    void release();

    QString m_path;
    CopyOwner m_owner = CopyOwner::thisUser();
    StateFolder m_folder;
    // The copy's folder in the state folder, with the record of its file:
    // its name there, and open.
    QString m_entryName;
    int m_entry = -1;
    int m_copy = -1;
    qint64 m_size = -1;
    bool m_keptFromAnEarlierSave = false;
};
