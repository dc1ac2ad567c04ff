/*
 * Group tree nodes, and a recursive walk that gathers the scale datasets of a group and every
 * group below it.
 */
#include "group.h"

#include "dataset.h"

Group::Group(const QString &name)
    : Object(name)
{
}

Object *Group::clone() const
{
    return nullptr;
}

void collectScales(Object *group, QList<Dataset *> &scales)
{
    for (Dataset *dataset : group->datasets()) {
        if (dataset->isScale)
            scales.append(dataset);
    }
    for (Group *child : group->groups())
        collectScales(child, scales);
}
