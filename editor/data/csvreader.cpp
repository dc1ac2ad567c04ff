#include "csvreader.h"

#include "csvnumber.h"
#include "dataset.h"
#include "file.h"
#include "unfilleddataset.h"
#include "utf8orlatin1.h"

#include <QDebug>
#include <QFile>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// A name ends at a NUL byte.
QString columnName(const QByteArray &part)
{
    QString name = fromUtf8OrLatin1(part.constData(), int(qstrnlen(part.constData(), uint(part.size())))).trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return name;
}

// Large enough that the calls cost nothing, small enough to stay in cache.
const qint64 chunkBytes = qint64(1) << 20;

// Calls `line` with every line of the rest of the device, its newline
// included; the last line may lack one. Reads in chunks rather than line by
// line, so that a line costs no call and no copy.
template <class Line>
void forEachLine(QIODevice &device, Line line)
{
    std::vector<char> buffer(size_t(2 * chunkBytes));
    size_t kept = 0;
    for (;;) {
        if (buffer.size() < kept + size_t(chunkBytes))
            buffer.resize(2 * (kept + size_t(chunkBytes)));
        const qint64 got = device.read(buffer.data() + kept, chunkBytes);
        if (got < 0)
            qDebug() << "Cannot read CSV file" << device.errorString();
        if (got <= 0)
            break;
        const char *const end = buffer.data() + kept + size_t(got);
        const char *start = buffer.data();
        while (const char *newline = static_cast<const char *>(std::memchr(start, '\n', size_t(end - start)))) {
            line(start, newline + 1);
            start = newline + 1;
        }
        kept = size_t(end - start);
        std::memmove(buffer.data(), start, kept);
    }
    if (kept > 0)
        line(buffer.data(), buffer.data() + kept);
}

Dataset *columnDataset(const QString &name, const std::vector<double> &values)
{
    const QVector<int> shape{values.size() > size_t(std::numeric_limits<int>::max()) ? -1 : int(values.size())};
    // A column too long for a dataset becomes an empty one.
    if (shape[0] < 0 || !Dataset::shapeFits(Dataset::Float64, shape))
        return new Dataset(name, Dataset::Float64, {0});
    Dataset *dataset = newUnfilledDataset(name, Dataset::Float64, shape);
    if (!values.empty())
        std::memcpy(dataset->data.data(), values.data(), values.size() * sizeof(double));
    return dataset;
}

} // namespace

CsvReader::CsvReader(const QString &path)
    : FileReader(path)
{
}

bool CsvReader::read()
{
    try {
        return readColumns();
    } catch (const std::bad_alloc &) {
        return failForLackOfMemory();
    }
}

bool CsvReader::readColumns()
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Cannot open CSV file" << path << file.errorString();
        errorString = file.errorString();
        return false;
    }
    QStringList names;
    for (const QByteArray &part : file.readLine().split(','))
        names << columnName(part);
    std::vector<std::vector<double>> columns(size_t(names.size()));
    forEachLine(file, [&](const char *begin, const char *end) {
        // Parts beyond the last column have nowhere to go.
        for (std::vector<double> &column : columns) {
            const char *comma = static_cast<const char *>(std::memchr(begin, ',', size_t(end - begin)));
            const char *partEnd = comma ? comma : end;
            column.push_back(csvFieldValue(begin, partEnd));
            if (!comma)
                break;
            begin = comma + 1;
        }
    });

    root = new File;
    root->setFilePath(path);
    Dataset *scale = nullptr;
    for (size_t i = 0; i < columns.size(); ++i) {
        Dataset *dataset = columnDataset(names[int(i)], columns[i]);
        std::vector<double>().swap(columns[i]);
        dataset->updateStatistics();
        if (i == 0) {
            dataset->isScale = true;
            scale = dataset;
        } else {
            dataset->scales[0] = scale;
        }
        root->addChild(dataset);
    }
    return true;
}
