#include "file.h"
#include "fuzzfile.h"
#include "vrxfilereader.h"

#include <hdf5.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The library's own error printing would flood the fuzzer's output.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FuzzFile file("data.vrx");
    file.write(data, size);
    VrxFileReader reader(file.path);
    reader.read();
    delete reader.root;
    return 0;
}
