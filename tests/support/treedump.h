#pragma once

#include <QString>

class Object;

// One line per node in child order: path, kind and every field that a file
// round trip or an undo must keep (dataset bytes as hex, so bit-exact; scale
// links as the paths they point to). The root's own name and file path are
// left out, so trees read from different paths compare equal.
QString dumpTree(const Object *root);
