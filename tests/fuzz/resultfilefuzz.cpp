#include "file.h"
#include "fuzzfile.h"
#include "matfilereader.h"

#include <hdf5.h>
#include <matio.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return 0;
}

// Result files are MAT 4 files; the MAT 5 and 7.3 readers have a harness of their own.
bool isMat4(const QString &path)
{
    mat_t *file = Mat_Open(path.toLocal8Bit().constData(), MAT_ACC_RDONLY);
    if (!file)
        return false;
    const bool mat4 = Mat_GetVersion(file) == MAT_FT_MAT4;
    Mat_Close(file);
    return mat4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = fuzzFilePath("result.mat");
    writeFuzzFile(path, data, size);
    if (!isMat4(path))
        return -1;
    MatFileReader reader(path);
    reader.read();
    delete reader.root;
    return 0;
}
