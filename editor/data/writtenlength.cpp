#include "writtenlength.h"

#include "attribute.h"
#include "dataset.h"
#include "object.h"

namespace {

// The file's own header and the top group's description.
constexpr qint64 fileAllowance = 64 * 1024;
// An object header with its name, its type and shape, and its place in its
// group's index.
constexpr qint64 objectAllowance = 1024;
// An attribute's header; its name and value come on top, at up to two bytes
// a character.
constexpr qint64 attributeAllowance = 256;

qint64 lengthBelow(const Object *node)
{
    qint64 length = objectAllowance;
    if (const auto *dataset = qobject_cast<const Dataset *>(node))
        length += dataset->data.size();
    for (const Object *child : node->objects()) {
        if (const auto *attribute = qobject_cast<const Attribute *>(child))
            length += attributeAllowance + 2 * (attribute->name.size() + attribute->value().size());
        else
            length += lengthBelow(child);
    }
    // Comments, units and display names become attributes.
    return length + 2 * attributeAllowance;
}

} // namespace

qint64 estimatedWrittenLength(const Object *root)
{
    return fileAllowance + lengthBelow(root);
}
