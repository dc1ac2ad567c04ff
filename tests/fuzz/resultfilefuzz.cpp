#include "file.h"
#include "fuzzfile.h"
#include "matfilereader.h"

#include <hdf5.h>

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return 0;
}

// Result files are MAT 4 files, which have no header of their own; the MAT 5
// and 7.3 readers, whose files begin with one, have a harness of their own.
bool hasMat5Header(const uint8_t *data, size_t size)
{
    return size >= 128 && (std::memcmp(data + 126, "IM", 2) == 0 || std::memcmp(data + 126, "MI", 2) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (hasMat5Header(data, size))
        return -1;
    static const FuzzFile file("result.mat");
    file.write(data, size);
    MatFileReader reader(file.path);
    reader.read();
    delete reader.root;
    return 0;
}
