#include "filereader.h"

FileReader::FileReader(const QString &path)
    : path(path)
{
}

FileReader::~FileReader() = default;
