// libFuzzer harness of the MAT reader: every input is read as a MAT file of
// any version, the tree built is freed.
#include "file.h"
#include "matfilereader.h"

#include <QByteArray>
#include <QtGlobal>
#include <QFile>
#include <QTemporaryDir>

#include <hdf5.h>
#include <matio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The reader takes a path: each input is written to the same file.
QString inputPath()
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    return folder.filePath(QStringLiteral("input.mat"));
}

void dropMatioMessage(int, char *)
{
}

void dropDebugMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg)
        qt_message_output(type, context, text);
}

} // namespace

// Damaged inputs make the libraries and the reader log every failure; the
// fuzzer's own output is what matters.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Mat_LogInitFunc("fuzz_mat_reader", dropMatioMessage);
    qInstallMessageHandler(dropDebugMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = inputPath();
    QFile input(path);
    if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || input.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    input.close();
    MatFileReader reader(path);
    if (reader.read())
        delete reader.root;
    return 0;
}
