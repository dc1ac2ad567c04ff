#pragma once

#include "group.h"

// Root group of one document.
class File : public Group
{
    Q_OBJECT

public:
    File();

    // Also renames the node after the path's file name.
    void setFilePath(const QString &path);

    QString filePath;
};
