// Writes the fixture trees of the VRX tests with our own writer, as seeds
// for vrxreaderfuzz: vrxseeds <folder>.
#include "file.h"
#include "vrxfilewriter.h"
#include "vrxfixtures.h"

#include <QDir>

#include <cstdio>
#include <memory>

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
        File *(*make)();
    } trees[] = {{"rich.vrx", makeRichTree}, {"shapes.vrx", makeShapeTree}, {"text.vrx", makeTextTree}};
    for (const auto &tree : trees) {
        const std::unique_ptr<File> root(tree.make());
        VrxFileWriter writer(root.get(), folder.filePath(QLatin1String(tree.name)));
        if (!writer.write()) {
            std::fprintf(stderr, "%s: %s\n", tree.name, qPrintable(writer.errorString));
            return 1;
        }
    }
    return 0;
}
