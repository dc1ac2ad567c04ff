#pragma once

#include <QtGlobal>

class Object;

// About how long a file that holds the tree under `root` gets, in either
// format the editor writes: all of its values, and for each object and
// attribute more than either format spends on describing it. Writers give it
// to the save before they write, so that it can find room for the file.
qint64 estimatedWrittenLength(const Object *root);
