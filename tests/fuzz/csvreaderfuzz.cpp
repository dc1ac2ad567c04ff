/*
 * libFuzzer harness of the CSV reader: each input is written to one file, read, and its tree
 * freed.
 */
#include "csvreader.h"
#include "file.h"
#include "fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FuzzFile file("table.csv");
    file.write(data, size);
    CsvReader reader(file.path);
    reader.read();
    delete reader.root;
    return 0;
}
