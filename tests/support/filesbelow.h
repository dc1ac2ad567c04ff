#pragma once

#include <QString>
#include <QStringList>

// Every file below `folder`, hidden ones too, sorted: what a save left behind.
QStringList filesBelow(const QString &folder);
