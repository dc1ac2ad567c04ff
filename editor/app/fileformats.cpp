/*
 * Picks reader and writer classes by a case-sensitive suffix test, and derives the VRX path used
 * when a document cannot be saved back in its own format.
 */
#include "fileformats.h"

#include "csvreader.h"
#include "matfilereader.h"
#include "matfilewriter.h"
#include "matsavedform.h"
#include "vrxfilereader.h"
#include "vrxfilewriter.h"

#include <QFileInfo>

namespace {

const QString matSuffix = QStringLiteral(".mat");
const QString csvSuffix = QStringLiteral(".csv");
const QString vrxSuffix = QStringLiteral(".vrx");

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
    // Every other suffix, ".csv" included, is written as VRX.
    if (path.endsWith(matSuffix))
        return new MatFileWriter(root, path, savedMatVersion);
    return new VrxFileWriter(root, path);
}

bool writerKeepsFormat(const QString &path)
{
    return !path.endsWith(csvSuffix);
}

QString pathInKeptFormat(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "/d/run.data.csv" becomes "/d/run.data.vrx" and "/d/notes" becomes "/d/notes.vrx"; a name
    // whose only dot leads it, ".csv", is kept whole, giving "/d/.csv.vrx".
    return path.left(path.size() - name.size()) + (dot > 0 ? name.left(dot) : name) + vrxSuffix;
}
