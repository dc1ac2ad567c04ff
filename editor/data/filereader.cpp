#include "filereader.h"

#include "file.h"

#include <QObject>

FileReader::FileReader(const QString &path)
    : path(path)
{
}

FileReader::~FileReader() = default;

bool FileReader::failForLackOfMemory()
{
    delete root;
    root = nullptr;
    messages.clear();
    errorString = QObject::tr("There is not enough memory to read the file");
    return false;
}
