#pragma once

#include <QStringList>

class File;

// Builds a tree from one line per node, parents before children:
//   "G <path> [c=<comment>]"
//   "A <path> v=<value> [c=<comment>]"
//   "D <path> [type=f32|f64|i32] [dims=3x4] [data=1,2,...] [scales=/s,-] [unit=<u>]
//             [scale=1] [label=<display name>] [c=<comment>]"
// Omitted dims make a scalar, omitted data zeros. A parent path names the node
// last built at that path, so repeated sibling names can have children. Values
// contain no spaces. Nodes are added with addChild, so siblings of equal names
// keep the order of their lines. The caller owns the returned root.
File *buildTree(const QStringList &lines);
