#include "csvreader.h"
#include "file.h"
#include "fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = fuzzFilePath("table.csv");
    writeFuzzFile(path, data, size);
    CsvReader reader(path);
    reader.read();
    delete reader.root;
    return 0;
}
