// libFuzzer harness of the MAT reader: every input is read as a MAT file of
// any version, the tree built is freed.
#include "file.h"
#include "fuzzfile.h"
#include "matfilereader.h"

#include <QtGlobal>

#include <hdf5.h>
#include <matio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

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
    Mat_LogInitFunc("matreaderfuzz", dropMatioMessage);
    qInstallMessageHandler(dropDebugMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FuzzFile file("input.mat");
    file.write(data, size);
    MatFileReader reader(file.path);
    if (reader.read())
        delete reader.root;
    return 0;
}
