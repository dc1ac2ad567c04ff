/*
 * Undoable paste of datasets into a group. The constructor clones each given object once and
 * relinks the clones' scales. Redo adds the clones to the group and undo removes them, while
 * objectsOutOfTree lists the clones that currently have no parent.
 */
#include "pasteobjectcommand.h"

#include "commands.h"
#include "dataset.h"
#include "group.h"

#include <algorithm>

PasteObjectCommand::PasteObjectCommand(Object *group, const QList<Object *> &objects, QUndoCommand *parent)
    : QUndoCommand(parent)
    , group(group)
{
    for (const Object *object : objects)
        clones.append(object->clone());
    relinkScales(objects);
}

// Rewrites links by position, so it needs every clone made first. With objects [A, S] and A's
// first scale S in another document, the clones [A2, S2] give k = 1, so A2 links to S2; had S not
// been pasted, k = -1 and the link is cleared.
void PasteObjectCommand::relinkScales(const QList<Object *> &objects)
{
    // A copy may link only into the target's document: a scale from elsewhere
    // is replaced by its own copy when it was pasted too, else the link goes.
    const Object *targetRoot = group->root();
    for (Object *clone : clones) {
        auto *copy = qobject_cast<Dataset *>(clone);
        if (!copy)
            continue;
        // Only dimensions that have both a size entry and a scale slot are looked at.
        for (int d = 0; d < copy->dims.size() && d < copy->scales.size(); ++d) {
            Dataset *scale = copy->scales[d];
            if (!scale || scale->root() == targetRoot)
                continue;
            const int k = objects.indexOf(scale);
            copy->scales[d] = k >= 0 ? qobject_cast<Dataset *>(clones[k]) : nullptr;
        }
    }
}

void PasteObjectCommand::undo()
{
    for (Object *clone : clones)
        group->removeChild(clone);
}

QList<Object *> PasteObjectCommand::objectsOutOfTree() const
{
    return withoutParent(clones);
}

void PasteObjectCommand::redo()
{
    for (Object *clone : clones)
        group->addChild(clone);
}

bool PasteObjectCommand::canPasteInto(Object *object, const QList<Object *> &objects)
{
    if (!qobject_cast<Group *>(object) || objects.isEmpty())
        return false;
    return std::all_of(objects.cbegin(), objects.cend(),
                       [](Object *entry) { return qobject_cast<Dataset *>(entry) != nullptr; });
}
