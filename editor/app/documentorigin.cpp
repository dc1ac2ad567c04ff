#include "documentorigin.h"

#include "fileformats.h"

DocumentOrigin::DocumentOrigin(const QString &path, const QStringList &itemsLostOnSave)
    : readPath(path)
    , itemsLost(itemsLostOnSave)
{
}

bool DocumentOrigin::isReplacedByAnotherFormat(const QString &path) const
{
    return !readPath.isEmpty() && path == readPath && !writerKeepsFormat(path);
}

QStringList DocumentOrigin::itemsLostBySavingTo(const QString &path) const
{
    return path == readPath ? itemsLost : QStringList();
}

void DocumentOrigin::markWritten(const QString &path)
{
    if (path == readPath)
        itemsLost.clear();
}
