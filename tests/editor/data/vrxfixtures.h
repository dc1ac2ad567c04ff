#pragma once

#include <QString>
#include <QVector>

class Dataset;
class File;
class Object;

// Small trees that exercise every field a VRX file carries.
Dataset *addDataset(Object *parent, const QString &name, int type, const QVector<int> &dims,
                    const QVector<double> &values);

// Nested groups, the three element types, comments, units, flags, display
// names, user attributes, scales and links across groups.
File *makeRichTree();
// Shapes at the edges: a scalar, a zero extent, rank 3, special values.
File *makeShapeTree();
// Names and texts beyond ASCII.
File *makeTextTree();
