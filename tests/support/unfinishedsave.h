#pragma once

#include <QByteArray>
#include <QString>

// What a save in place leaves when it is killed after it took its copy of the
// old contents: the copy, and `file` holding only `cutBytes` of the new. The
// copy's path; what goes wrong is a GoogleTest failure.
QString leaveUnfinishedSave(const QString &file, const QByteArray &cutBytes);
