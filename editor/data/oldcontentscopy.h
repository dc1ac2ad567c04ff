#pragma once

#include <QString>

#include <QtGlobal>

struct stat;

// Save machinery: the copy of a file's contents that a save in place keeps
// until the new contents are whole. It is on disk, synced, before the file
// changes: beside the file when its folder takes a new file, else in the
// user's state folder; never in memory or a RAM-backed folder alone, where a
// crash or a reboot would take it. Its name follows from the file, so that
// opening the file finds the copy that a killed save left. The copy goes
// once the save is committed or the old contents are back in the file, and
// never otherwise: the last copy of the old contents is never thrown away.
class OldContentsCopy
{
public:
    OldContentsCopy() = default;
    ~OldContentsCopy();
    OldContentsCopy(const OldContentsCopy &) = delete;
    OldContentsCopy &operator=(const OldContentsCopy &) = delete;

    // Copies what `descriptor`, open for reading and writing on `realPath`,
    // holds. A copy that an unfinished save of the file left holds its last
    // whole contents, and is kept instead. False with `errorString` set when
    // no durable copy can be made.
    bool take(int descriptor, const QString &realPath);
    bool taken() const;
    QString path() const;
    // Writes the copy back through `descriptor`, makes it durable and
    // removes the copy; on false `errorString` says why and names the copy,
    // which stays.
    bool putBack(int descriptor);
    // Removes the copy once the new contents are durable; false with
    // `errorString` set when it stays.
    bool remove();

    // The copy that an unfinished save of the file at `path` left, or empty.
    // A save still at work leaves none.
    static QString leftBy(const QString &path);
    // Puts the copy that an unfinished save left back into the file at `path`
    // and removes it; false with `error` set, naming the copy, otherwise.
    static bool restore(const QString &path, QString *error);
    // Removes that copy without putting it back.
    static bool discard(const QString &path, QString *error);

    QString errorString;

private:
    bool adopt(const QString &copyPath);
    bool takeBeside(int descriptor, const QString &realPath, const struct stat &status);
    bool takeIntoStateFolder(int descriptor, const QString &realPath, const struct stat &status);
    bool copyFrom(int descriptor, qint64 size);

    QString m_path;
    // The folder of its own that a copy in the state folder has, with the
    // record of the file it belongs to.
    QString m_entry;
    int m_copy = -1;
    qint64 m_size = -1;
};
