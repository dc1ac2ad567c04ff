/*
 * Shared state of the format readers, and the way a read that ran out of memory ends.
 */
#include "filereader.h"

#include "file.h"

#include <QObject>

FileReader::FileReader(const QString &path)
    : path(path)
{
}

FileReader::~FileReader() = default;

void FileReader::reportLostItem(const QString &text)
{
    messages << text;
    itemsLostOnSave << text;
}

bool FileReader::failForLackOfMemory()
{
    // Until the caller takes it, the tree is the reader's to free.
    delete root;
    root = nullptr;
    messages.clear();
    itemsLostOnSave.clear();
    errorString = QObject::tr("There is not enough memory to read the file");
    return false;
}
