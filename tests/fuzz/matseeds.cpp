// Writes the seed corpus of the MAT reader's fuzzer with our own writer: the
// same small tree as MAT 4, MAT 5 and MAT 7.3, one file each, into the folder
// given as the only argument.
#include "attribute.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "matfilewriter.h"

#include <QDir>

#include <matio.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

Dataset *filledDataset(const QString &name, Dataset::DataType type, const QVector<int> &dims)
{
    auto *dataset = new Dataset(name, type, dims);
    for (int i = 0; i < dataset->count; ++i)
        dataset->setValue(i, 0.5 * i - 3);
    dataset->updateStatistics();
    return dataset;
}

// MAT 4 holds neither structures nor arrays of more than two extents.
std::unique_ptr<File> seedTree(bool forMat4)
{
    auto root = std::make_unique<File>();
    root->addChild(new Attribute(QStringLiteral("title"), QStringLiteral("seed")));
    root->addChild(filledDataset(QStringLiteral("column"), Dataset::Float64, {5}));
    root->addChild(filledDataset(QStringLiteral("matrix"), Dataset::Float32, {2, 3}));
    const QVector<int> countsShape = forMat4 ? QVector<int>{2, 4} : QVector<int>{2, 2, 2};
    root->addChild(filledDataset(QStringLiteral("counts"), Dataset::Int32, countsShape));
    if (!forMat4) {
        auto *group = new Group(QStringLiteral("group"));
        group->addChild(new Attribute(QStringLiteral("unit"), QStringLiteral("m")));
        group->addChild(filledDataset(QStringLiteral("inner"), Dataset::Float64, {}));
        auto *nested = new Group(QStringLiteral("nested"));
        nested->addChild(filledDataset(QStringLiteral("deep"), Dataset::Int32, {3}));
        group->addChild(nested);
        root->addChild(group);
    }
    return root;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const struct
    {
        const char *name;
        int version;
    } files[] = {{"ours4.mat", MAT_FT_MAT4}, {"ours5.mat", MAT_FT_MAT5}, {"ours73.mat", MAT_FT_MAT73}};
    for (const auto &file : files) {
        const std::unique_ptr<File> tree = seedTree(file.version == MAT_FT_MAT4);
        MatFileWriter writer(tree.get(), folder.filePath(QString::fromLatin1(file.name)), file.version);
        if (!writer.write()) {
            std::fprintf(stderr, "%s: %s\n", file.name, qPrintable(writer.errorString));
            return 1;
        }
    }
    return 0;
}
