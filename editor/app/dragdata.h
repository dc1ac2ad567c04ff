#pragma once

#include <QMimeData>

class Object;

// Drag payload of one tree object: the object itself for drops inside the
// program, its path as plain text (the file path for a root) for drops outside.
class DragData : public QMimeData
{
    Q_OBJECT

public:
    explicit DragData(Object *object);

    Object *object() const;

private:
    Object *m_object;
};
