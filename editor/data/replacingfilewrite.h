#pragma once

#include <QString>

// Lets a library that writes by path save without endangering the old file:
// the library creates the file in a private folder beside the target, and only
// commit() puts it in the target's place. Without a commit the folder is
// removed and the target stays as it was.
class ReplacingFileWrite
{
public:
    explicit ReplacingFileWrite(const QString &targetPath);
    ~ReplacingFileWrite();
    ReplacingFileWrite(const ReplacingFileWrite &) = delete;
    ReplacingFileWrite &operator=(const ReplacingFileWrite &) = delete;

    // Makes the private folder; false with `errorString` set when the
    // target's folder cannot take it.
    bool open();
    // The path the library creates and writes, in the local 8-bit encoding
    // when handed to a C library (QFile::encodeName). A new file there is
    // reachable by nobody else and never truncated, which spares the file
    // system a flush of the whole file on close.
    QString temporaryPath() const;
    // Replaces the target with the temporary file, keeping the target's
    // permissions when it existed.
    bool commit();

    QString errorString;

private:
    QString m_targetPath;
    QString m_folderPath;
    QString m_temporaryPath;
};
