#pragma once

#include <QByteArray>
#include <QString>

#include <QtGlobal>

// A copy of a file's contents, taken before the file is written in place and
// put back when that write fails. It lives in the user's private folder, or
// in memory when that folder cannot take it and the file is small. The copy
// is removed with the object, unless putting it back failed.
class OldContentsCopy
{
public:
    OldContentsCopy() = default;
    ~OldContentsCopy();
    OldContentsCopy(const OldContentsCopy &) = delete;
    OldContentsCopy &operator=(const OldContentsCopy &) = delete;

    // Copies what `descriptor`, open for reading, holds; `fileName` names
    // the copy. False with `errorString` set when no copy can be made.
    bool take(int descriptor, const QString &fileName);
    bool taken() const;
    // Writes the copy back through `descriptor` and makes it durable; on
    // false `errorString` says why, and where the copy stays if it can.
    bool putBack(int descriptor);

    // The largest file copied into memory.
    static constexpr qint64 largestInMemory = 32 * 1024 * 1024;

    QString errorString;

private:
    bool takeIntoFolder(int descriptor, const QString &fileName);
    bool takeIntoMemory(int descriptor);
    bool putBackFromFile(int descriptor);
    bool putBackFromMemory(int descriptor);

    QString m_path;
    int m_copy = -1;
    QByteArray m_memory;
    qint64 m_size = -1;
    bool m_inMemory = false;
    bool m_keepFile = false;
};
