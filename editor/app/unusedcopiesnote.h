#pragma once

#include "unusedcopies.h"

#include <QFuture>
#include <QString>
#include <QVector>

class QWidget;

// Tidies the user's state folder on a worker thread and then tells the user,
// in a message box over `window`, of the copies of old contents there that no
// file will use: where each is and how large, each copy once. The future
// ends once the folder is tidied.
QFuture<QVector<UnusedCopy>> noteUnusedCopies(QWidget *window);
// What that message box says of `copies`.
QString unusedCopiesText(const QVector<UnusedCopy> &copies);
