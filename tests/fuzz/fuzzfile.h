#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The readers take a path: each input is written to one file of this process,
// in a folder of its own so that parallel jobs do not share it. Both go when
// the process ends normally.
class FuzzFile
{
public:
    explicit FuzzFile(const char *fileName)
        : folder((qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR"))
                 + "/readerfuzz-XXXXXX")
    {
        if (!mkdtemp(folder.data()))
            std::abort();
        path = QFile::decodeName(folder) + QLatin1Char('/') + QLatin1String(fileName);
    }
    ~FuzzFile()
    {
        QFile::remove(path);
        ::rmdir(folder.constData());
    }
    FuzzFile(const FuzzFile &) = delete;
    FuzzFile &operator=(const FuzzFile &) = delete;

    void write(const uint8_t *data, size_t size) const
    {
        std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
            std::abort();
    }

    QString path;

private:
    QByteArray folder;
};
