#include "dataset.h"
#include "file.h"
#include "vrxfilewriter.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Writes a VRX file of about the given number of MB for a manual measurement
// of the editor with a large file: float64 datasets of at most 512 MB each,
// as one dataset holds less than 2 GB.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file.vrx> <megabytes>\n", argv[0]);
        return 2;
    }
    constexpr qint64 datasetMegabytes = 512;
    qint64 left = std::atoll(argv[2]);
    File root;
    for (int part = 0; left > 0; ++part) {
        const qint64 megabytes = std::min(left, datasetMegabytes);
        const int count = int(megabytes * 1024 * 1024 / qint64(sizeof(double)));
        auto *dataset = new Dataset(QStringLiteral("part%1").arg(part), Dataset::Float64, {count}, Qt::Uninitialized);
        auto *values = reinterpret_cast<double *>(dataset->data.data());
        for (int i = 0; i < count; ++i)
            values[i] = double(i) * 0.5;
        dataset->updateStatistics();
        root.addChild(dataset);
        left -= megabytes;
    }
    VrxFileWriter writer(&root, QString::fromLocal8Bit(argv[1]));
    if (!writer.write()) {
        std::fprintf(stderr, "%s\n", qPrintable(writer.errorString));
        return 1;
    }
    return 0;
}
