/*
 * Builds in-memory trees of File, Group, Dataset and Attribute objects for the editor tests, each
 * on a fresh File root. addDataset is the shared step: it creates a dataset of the given type and
 * extents, fills it by cycling the given values, and adds it to the parent. makeRichTree sets
 * metadata and scale links between datasets in different groups, makeShapeTree covers unusual
 * extents and special floating-point values, and makeTextTree uses non-ASCII names and texts.
 * Scale datasets are always built before the datasets that point to them.
 */
#include "vrxfixtures.h"

#include "attribute.h"
#include "dataset.h"
#include "file.h"

#include <cmath>
#include <limits>

// The int `type` is cast straight to Dataset::DataType, so callers pass enum values such as
// Dataset::Float64.
Dataset *addDataset(Object *parent, const QString &name, int type, const QVector<int> &dims,
                    const QVector<double> &values)
{
    auto *dataset = new Dataset(name, Dataset::DataType(type), dims);
    // Values repeat when there are fewer of them than elements; with four values, element 5 gets
    // values[1]. An empty list gives qMax(1, 0) = 1, and QVector::value(0) out of range returns
    // 0.0, so every element becomes zero.
    for (int i = 0; i < dataset->count; ++i)
        dataset->setValue(i, values.value(i % qMax(1, values.size())));
    parent->addChild(dataset);
    return dataset;
}

File *makeRichTree()
{
    auto *root = new File;
    root->comment = QStringLiteral("measured on rig 4");
    root->addChild(new Attribute(QStringLiteral("author"), QStringLiteral("lab")));

    auto *axes = new Group(QStringLiteral("axes"));
    root->addChild(axes);
    // The time and index scales live in /axes while their users live in /results and
    // /results/inner, so the scale links cross groups.
    Dataset *time = addDataset(axes, QStringLiteral("time"), Dataset::Float64, {4}, {0, 0.5, 1, 1.5});
    time->isScale = true;
    time->displayName = QStringLiteral("Time");
    time->unit = QStringLiteral("s");
    time->displayUnit = QStringLiteral("ms");
    Dataset *index = addDataset(axes, QStringLiteral("index"), Dataset::Int32, {3}, {1, 2, 3});
    index->isScale = true;

    auto *results = new Group(QStringLiteral("results"));
    results->comment = QStringLiteral("second run");
    // A user attribute named NAME on a group, placed beside the group's own comment.
    results->addChild(new Attribute(QStringLiteral("NAME"), QStringLiteral("group attribute named NAME")));
    root->addChild(results);
    auto *inner = new Group(QStringLiteral("inner"));
    results->addChild(inner);

    // Float literals are widened into the QVector<double>; the four values repeat over the 3 by 4
    // extents.
    Dataset *temperature = addDataset(results, QStringLiteral("temperature"), Dataset::Float32, {3, 4},
                                      {280.5f, 281.25f, 290, -1.5f});
    temperature->unit = QStringLiteral("K");
    temperature->displayUnit = QStringLiteral("degC");
    temperature->displayName = QStringLiteral("Coolant temperature");
    temperature->comment = QStringLiteral("inlet");
    // One scale per dimension in order: index has 3 values for the first extent of 3, and time has
    // 4 for the second extent of 4.
    temperature->scales = {index, time};
    temperature->addChild(new Attribute(QStringLiteral("sensor"), QStringLiteral("PT100")));
    // An attribute whose value is a null QString.
    temperature->addChild(new Attribute(QStringLiteral("empty"), QString()));

    // 3e300 lies far beyond the Float32 range and is stored in a Float64 dataset.
    Dataset *difference = addDataset(inner, QStringLiteral("difference"), Dataset::Float64, {4}, {0.1, -2, 3e300, 7});
    difference->unit = QStringLiteral("K");
    difference->relativeQuantity = true;
    difference->scales = {time};

    // Five values over 2 by 3 elements, so the sixth element (index 5 % 5 = 0) repeats the int
    // minimum.
    Dataset *counts = addDataset(inner, QStringLiteral("counts"), Dataset::Int32, {2, 3},
                                 {std::numeric_limits<int>::min(), -1, 0, 1, std::numeric_limits<int>::max()});
    counts->comment = QStringLiteral("multi\nline");
    return root;
}

File *makeShapeTree()
{
    auto *root = new File;
    // Empty extents give a scalar dataset with the single value 42.25.
    addDataset(root, QStringLiteral("scalar"), Dataset::Float64, {}, {42.25});
    addDataset(root, QStringLiteral("empty"), Dataset::Float32, {0}, {});
    // The zero leading extent leaves no elements even though the second extent is 5.
    addDataset(root, QStringLiteral("empty rows"), Dataset::Int32, {0, 5}, {});
    // Seven values over 24 elements, so the pattern wraps unevenly across rows and planes.
    addDataset(root, QStringLiteral("cube"), Dataset::Float32, {2, 3, 4}, {1, 2, 3, 5, 7, 11, 13});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    addDataset(root, QStringLiteral("special"), Dataset::Float64, {6},
               {nan, infinity, -infinity, -0.0, std::numeric_limits<double>::denorm_min(),
                std::numeric_limits<double>::max()});
    // A scale dataset with no displayName set.
    Dataset *scale = addDataset(root, QStringLiteral("unnamed scale"), Dataset::Float64, {2}, {0, 1});
    scale->isScale = true;
    return root;
}

File *makeTextTree()
{
    auto *root = new File;
    root->comment = QStringLiteral("Pr\u00fcfstand \u2013 Messung");
    auto *group = new Group(QStringLiteral("Gr\u00f6\u00dfen"));
    root->addChild(group);
    Dataset *temperature = addDataset(group, QStringLiteral("\u03b8 inlet"), Dataset::Float64, {2}, {20, 21});
    temperature->unit = QStringLiteral("\u00b0C");
    temperature->displayName = QStringLiteral("Temperatur \u00b0C");
    Dataset *length = addDataset(group, QStringLiteral("L\u00e4nge"), Dataset::Float32, {2}, {1, 2});
    length->unit = QStringLiteral("\u00b5m");
    length->isScale = true;
    length->displayName = QStringLiteral("L\u00e4nge in \u00b5m");
    // The scale, length, is stored as Float32, while the dataset that uses it is Float64.
    temperature->scales = {length};
    group->addChild(new Attribute(QStringLiteral("Bemerkung \u00e9"), QStringLiteral("\u65e5\u672c\u8a9e \u2713")));
    return root;
}
