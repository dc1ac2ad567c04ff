#pragma once

#include "object.h"

class Dataset;

// Tree node that holds groups, datasets and attributes.
class Group : public Object
{
    Q_OBJECT

public:
    explicit Group(const QString &name);

    Object *clone() const override;
};

// Appends every scale dataset below `group`, depth first: a group's own scales
// in child order before those of its subgroups.
void collectScales(Object *group, QList<Dataset *> &scales);
