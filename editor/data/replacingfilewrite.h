#pragma once

#include <QString>

// Lets a library that writes by path save without endangering the old file:
// the library writes to a temporary file in the target's folder, and only
// commit() puts it in the target's place. Without a commit the temporary file
// is removed and the target stays as it was.
class ReplacingFileWrite
{
public:
    explicit ReplacingFileWrite(const QString &targetPath);
    ~ReplacingFileWrite();
    ReplacingFileWrite(const ReplacingFileWrite &) = delete;
    ReplacingFileWrite &operator=(const ReplacingFileWrite &) = delete;

    // Reserves the temporary file; false with `errorString` set when the
    // folder cannot take it.
    bool open();
    // The path the library writes to, in the local 8-bit encoding when
    // handed to a C library (QFile::encodeName).
    QString temporaryPath() const;
    // Replaces the target with the temporary file, keeping the target's
    // permissions when it existed.
    bool commit();

    QString errorString;

private:
    QString m_targetPath;
    QString m_temporaryPath;
};
