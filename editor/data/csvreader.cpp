#include "csvreader.h"

#include "dataset.h"
#include "file.h"
#include "utf8orlatin1.h"

#include <QDebug>
#include <QFile>
#include <QVector>

#include <algorithm>

namespace {

// A name ends at a NUL byte.
QString columnName(const QByteArray &part)
{
    QString name = fromUtf8OrLatin1(part.constData(), int(qstrnlen(part.constData(), uint(part.size())))).trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return name;
}

// A part that is no number counts as 0.
double fieldValue(const QByteArray &part)
{
    bool ok = false;
    const double value = QString::fromUtf8(part).toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

CsvReader::CsvReader(const QString &path)
    : FileReader(path)
{
}

bool CsvReader::read()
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
    QVector<QVector<double>> columns(names.size());
    while (!file.atEnd()) {
        const QList<QByteArray> parts = file.readLine().split(',');
        // Parts beyond the last column have nowhere to go.
        const int used = std::min(parts.size(), columns.size());
        for (int i = 0; i < used; ++i)
            columns[i].append(fieldValue(parts[i]));
    }

    root = new File;
    root->setFilePath(path);
    Dataset *scale = nullptr;
    for (int i = 0; i < columns.size(); ++i) {
        auto *dataset = new Dataset(names[i], Dataset::Float64, {columns[i].size()});
        std::copy_n(columns[i].constData(), dataset->count, reinterpret_cast<double *>(dataset->data.data()));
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
