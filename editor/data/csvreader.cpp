#include "csvreader.h"

#include "csvnumber.h"
#include "dataset.h"
#include "file.h"
#include "unfilleddataset.h"
#include "utf8orlatin1.h"

#include <QDebug>
#include <QFile>
#include <QObject>

#include <algorithm>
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

// The index of the field in which a comma stands between double quotes,
// or -1. The format has no quoting: such a comma splits the field like any other.
int fieldWithQuotedComma(const char *begin, const char *end)
{
    int field = 0;
    int splitField = -1;
    bool quoted = false;
    for (const char *c = begin; c != end; ++c) {
        if (*c == '"') {
            if (quoted && splitField >= 0)
                return splitField;
            quoted = !quoted;
        } else if (*c == ',') {
            if (quoted && splitField < 0)
                splitField = field;
            ++field;
        }
    }
    return -1;
}

// A count for a translated text, which takes an int.
int countForText(qint64 count)
{
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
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

// Lines whose field count differs from the header's: how many, and the
// numbers of the first few, to name in the load's messages.
struct RaggedLines
{
    static constexpr int namedLines = 5;
    qint64 count = 0;
    QStringList firstNumbers;

    void add(qint64 lineNumber)
    {
        if (++count <= namedLines)
            firstNumbers << QString::number(lineNumber);
    }
    QString numbers() const
    {
        return count > namedLines ? firstNumbers.join(QLatin1String(", ")) + QStringLiteral(", \u2026")
                                  : firstNumbers.join(QLatin1String(", "));
    }
};

// Lines whose fields a comma between double quotes split, and the columns
// whose fields were split, to name in the load's messages.
struct QuoteSplitLines
{
    RaggedLines lines;
    QStringList columns;

    void add(qint64 lineNumber, const QString &column)
    {
        lines.add(lineNumber);
        if (!columns.contains(column) && columns.size() < RaggedLines::namedLines)
            columns << column;
    }
    QString columnNames() const
    {
        QStringList quoted;
        for (const QString &column : columns)
            quoted << QStringLiteral("'%1'").arg(column);
        return quoted.join(QLatin1String(", "));
    }
};

// A short line leaves its columns' later values a row higher than their
// line's; a long line's extra fields have no column; a comma between quotes
// moves the values after it under the next columns' names. None is an error
// of the read, so the load names them instead.
void CsvReader::noteLostFields(const QStringList &names, const std::vector<qint64> &fieldsReadAsZero,
                               const RaggedLines &shortLines, const RaggedLines &longLines,
                               const QuoteSplitLines &quoteSplitLines)
{
    if (quoteSplitLines.lines.count > 0)
        reportLostItem(QObject::tr("%n line(s) hold a comma between double quotes (line numbers %1), in the "
                                   "column(s) %2. The format has no quoting: that comma splits the field, so on "
                                   "those lines every value after it stands under the name of the next column, and "
                                   "values past the last column were left out. To read them under their own names, "
                                   "remove the commas between quotes, or the quoted texts, and load the file again.",
                                   nullptr, countForText(quoteSplitLines.lines.count))
                           .arg(quoteSplitLines.lines.numbers(), quoteSplitLines.columnNames()));
    if (shortLines.count > 0)
        messages << QObject::tr("%n line(s) hold fewer fields than the header's %1 columns (line numbers %2); the "
                                "values below them in the columns they leave short moved up",
                                nullptr, countForText(shortLines.count))
                        .arg(names.size())
                        .arg(shortLines.numbers());
    if (longLines.count > 0)
        reportLostItem(QObject::tr("%n line(s) hold more fields than the header's %1 columns (line numbers %2); "
                                   "those fields were left out",
                                   nullptr, countForText(longLines.count))
                           .arg(names.size())
                           .arg(longLines.numbers()));
    for (size_t i = 0; i < fieldsReadAsZero.size(); ++i) {
        if (fieldsReadAsZero[i] > 0)
            reportLostItem(QObject::tr("The column '%1' holds %n field(s) that are no numbers; they were read as 0",
                                       nullptr, countForText(fieldsReadAsZero[i]))
                               .arg(names[int(i)]));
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
    std::vector<qint64> fieldsReadAsZero(columns.size());
    RaggedLines shortLines;
    RaggedLines longLines;
    QuoteSplitLines quoteSplitLines;
    qint64 lineNumber = 1;
    forEachLine(file, [&](const char *begin, const char *end) {
        ++lineNumber;
        const int splitField = std::memchr(begin, '"', size_t(end - begin)) ? fieldWithQuotedComma(begin, end) : -1;
        // Its field count tells nothing of its own: the split made it.
        const bool isQuoteSplit = splitField >= 0 && splitField < names.size();
        if (isQuoteSplit)
            quoteSplitLines.add(lineNumber, names.value(splitField));
        for (size_t i = 0; i < columns.size(); ++i) {
            const char *comma = static_cast<const char *>(std::memchr(begin, ',', size_t(end - begin)));
            const char *partEnd = comma ? comma : end;
            bool isNumber = false;
            columns[i].push_back(csvFieldValue(begin, partEnd, &isNumber));
            if (!isNumber)
                ++fieldsReadAsZero[i];
            if (!comma) {
                if (i + 1 < columns.size() && !isQuoteSplit)
                    shortLines.add(lineNumber);
                return;
            }
            begin = comma + 1;
        }
        // Parts beyond the last column have nowhere to go.
        if (!isQuoteSplit)
            longLines.add(lineNumber);
    });
    noteLostFields(names, fieldsReadAsZero, shortLines, longLines, quoteSplitLines);

    root = new File;
    root->setFilePath(path);
    Dataset *scale = nullptr;
    for (size_t i = 0; i < columns.size(); ++i) {
        Dataset *dataset = columnDataset(names[int(i)], columns[i]);
        if (dataset->count == 0 && !columns[i].empty())
            reportLostItem(
                QObject::tr("The column '%1' is too long for a dataset; it was read empty").arg(names[int(i)]));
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
