#include "file.h"

#include <QFileInfo>

File::File()
    : Group(tr("untitled"))
{
}

void File::setFilePath(const QString &path)
{
    name = QFileInfo(path).fileName();
    if (Object *owner = parent()) {
        // Re-insert so that the owner's child order follows the new name.
        owner->removeChild(this);
        owner->addChild(this);
    }
    filePath = path;
}
