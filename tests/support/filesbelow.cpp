/*
 * Lists all files under a folder recursively, hidden and system ones too, sorted so lists compare
 * in a fixed order.
 */
#include "filesbelow.h"

#include <QDirIterator>

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}
