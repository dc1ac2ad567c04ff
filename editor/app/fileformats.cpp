#include "fileformats.h"

#include "csvreader.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

namespace {

const QString matSuffix = QStringLiteral(".mat");
const QString csvSuffix = QStringLiteral(".csv");

} // namespace

FileReader *createFileReader(const QString &path)
{
    if (path.endsWith(matSuffix))
        return new MatFileReader(path);
    if (path.endsWith(csvSuffix))
        return new CsvReader(path);
    return new VrxFileReader(path);
}

FileWriter *createFileWriter(Object *root, const QString &path)
{
    if (path.endsWith(matSuffix))
        return new MatFileWriter(root, path, MAT_FT_MAT5);
    return new VrxFileWriter(root, path);
}
