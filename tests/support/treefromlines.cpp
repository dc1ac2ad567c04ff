/*
 * Parses the line format of buildTree into new nodes under a fresh File root. G makes a group, A
 * an attribute, and any other first letter a dataset. Parents are found by path in a table of the
 * last node built at each path. Scale links are resolved only after all lines are read, so a
 * dataset can link to one whose line comes later.
 */
#include "treefromlines.h"

#include "attribute.h"
#include "dataset.h"
#include "file.h"

#include <QHash>
#include <QVector>

#include <gtest/gtest.h>

namespace {

Dataset::DataType parseType(const QString &text)
{
    if (text == QLatin1String("f32"))
        return Dataset::Float32;
    if (text == QLatin1String("i32"))
        return Dataset::Int32;
    // Any other text, including an omitted type, gives Float64.
    return Dataset::Float64;
}

QVector<int> parseDims(const QString &text)
{
    QVector<int> dims;
    if (!text.isEmpty()) {
        // "3x4" gives {3, 4}; an extent that is not a number becomes 0.
        for (const QString &extent : text.split(QLatin1Char('x')))
            dims << extent.toInt();
    }
    return dims;
}

// Options of one line as key=value pairs; the path is the second word.
QHash<QString, QString> parseOptions(const QStringList &words)
{
    QHash<QString, QString> options;
    for (int i = 2; i < words.size(); ++i) {
        const int equals = words[i].indexOf(QLatin1Char('='));
        // A word without '=' becomes both key and value, since left(-1) and mid(0) return the
        // whole word.
        options.insert(words[i].left(equals), words[i].mid(equals + 1));
    }
    return options;
}

Dataset *makeDataset(const QString &name, const QHash<QString, QString> &options)
{
    auto *dataset = new Dataset(name, parseType(options.value(QStringLiteral("type"))),
                                parseDims(options.value(QStringLiteral("dims"))));
    const QStringList values = options.value(QStringLiteral("data")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Values fill the elements in index order; missing ones become 0 and extra ones are ignored.
    // Statistics are computed once, after all values are stored.
    for (int i = 0; i < dataset->count; ++i)
        dataset->storeValue(dataset->indexToCoordinates(i), i < values.size() ? values[i].toDouble() : 0.0);
    dataset->updateStatistics();
    dataset->unit = options.value(QStringLiteral("unit"));
    dataset->isScale = options.value(QStringLiteral("scale")) == QLatin1String("1");
    dataset->displayName = options.value(QStringLiteral("label"));
    return dataset;
}

} // namespace

File *buildTree(const QStringList &lines)
{
    auto *root = new File;
    QHash<QString, Object *> lastAt;
    QList<QPair<Dataset *, QStringList>> links;
    for (const QString &line : lines) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString path = words.value(1);
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = path.mid(slash + 1);
        const QHash<QString, QString> options = parseOptions(words);
        Object *node = nullptr;
        switch (words.value(0).at(0).toLatin1()) {
        case 'G':
            node = new Group(name);
            break;
        case 'A':
            node = new Attribute(name, options.value(QStringLiteral("v")));
            break;
        default: {
            Dataset *dataset = makeDataset(name, options);
            if (options.contains(QStringLiteral("scales")))
                links.append({dataset, options.value(QStringLiteral("scales")).split(QLatin1Char(','))});
            node = dataset;
        }
        }
        node->comment = options.value(QStringLiteral("c"));
        // "/a" has its slash at 0 and goes under the root, while "/a/b" looks up "/a". A missing
        // parent is reported, and the node goes under the root instead.
        Object *parent = slash == 0 ? root : lastAt.value(path.left(slash));
        EXPECT_NE(parent, nullptr) << "no parent for " << line.toStdString();
        (parent ? parent : root)->addChild(node);
        lastAt.insert(path, node);
    }
    for (const auto &entry : links) {
        // Only as many links are set as both the given list and the dataset's scale slots allow.
        for (int d = 0; d < entry.second.size() && d < entry.first->scales.size(); ++d)
            entry.first->scales[d] = root->findDataset(entry.second[d]);
    }
    return root;
}
