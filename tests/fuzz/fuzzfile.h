#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The readers take a path: each input is written to one file of this process,
// in a folder of its own so that parallel jobs do not share it.
inline QString fuzzFilePath(const char *fileName)
{
    QByteArray folder = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    folder += "/readerfuzz-XXXXXX";
    if (!mkdtemp(folder.data()))
        std::abort();
    return QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(fileName);
}

inline void writeFuzzFile(const QString &path, const uint8_t *data, size_t size)
{
    std::FILE *file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
}
