#pragma once

#include <QList>
#include <QObject>

class Object;

// The process-wide list of the tree objects last copied. It holds the objects
// themselves, not copies: a paste clones them in their state at paste time.
class Clipboard : public QObject
{
    Q_OBJECT

public:
    static Clipboard *instance();

    // Replaced by the copier, who then emits copiedObjectsChanged.
    QList<Object *> copiedObjects;

signals:
    void copiedObjectsChanged(QList<Object *> objects);

private:
    Clipboard() = default;
};
