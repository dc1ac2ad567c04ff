/*
 * Keeps a dragged tree object. A file without a parent gives its file path as text; any other
 * object gives its tree path.
 */
#include "dragdata.h"

#include "file.h"

DragData::DragData(Object *object)
    : m_object(object)
{
    const auto *file = qobject_cast<File *>(object);
    setText(file && !file->parent() ? file->filePath : object->path());
}

Object *DragData::object() const
{
    return m_object;
}
