#include "matfilereader.h"

#include "dataset.h"
#include "file.h"
#include "group.h"
#include "matvariable.h"
#include "resultdescription.h"

#include <QDebug>
#include <QStringList>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// A real matrix of doubles as matio delivers every numeric MAT 4 variable.
struct Matrix
{
    const double *values = nullptr;
    qint64 rows = 0;
    qint64 columns = 0;

    double at(qint64 row, qint64 column) const { return values[row + column * rows]; }
};

bool isTwoDimensional(const matvar_t *variable)
{
    return variable->rank == 2 && !variable->isComplex && variable->dims[0] < (size_t(1) << 31)
        && variable->dims[1] < (size_t(1) << 31);
}

bool toMatrix(const matvar_t *variable, Matrix &matrix)
{
    if (!isTwoDimensional(variable) || variable->class_type != MAT_C_DOUBLE || variable->data_size != 8)
        return false;
    matrix.rows = qint64(variable->dims[0]);
    matrix.columns = qint64(variable->dims[1]);
    const size_t count = size_t(matrix.rows) * size_t(matrix.columns);
    if (count > 0 && (!variable->data || variable->nbytes / 8 < count))
        return false;
    matrix.values = static_cast<const double *>(variable->data);
    return true;
}

bool isCharacterMatrix(const matvar_t *variable)
{
    return isTwoDimensional(variable) && variable->class_type == MAT_C_CHAR && variable->data_size == 1
        && (variable->dims[0] * variable->dims[1] == 0
            || (variable->data && variable->nbytes >= variable->dims[0] * variable->dims[1]));
}

// The strings of a character matrix stored column-major, one per row or, by
// columns, one per column; Latin-1, trimmed.
QStringList readStringRows(const matvar_t *variable, bool byColumns)
{
    const qint64 rows = qint64(variable->dims[0]);
    const qint64 columns = qint64(variable->dims[1]);
    const char *bytes = static_cast<const char *>(variable->data);
    QStringList strings;
    if (byColumns) {
        for (qint64 n = 0; n < columns; ++n)
            strings << QString::fromLatin1(bytes + n * rows, int(rows)).trimmed();
        return strings;
    }
    QByteArray row(int(columns), Qt::Uninitialized);
    for (qint64 n = 0; n < rows; ++n) {
        for (qint64 m = 0; m < columns; ++m)
            row[int(m)] = bytes[n + m * rows];
        strings << QString::fromLatin1(row).trimmed();
    }
    return strings;
}

// NaN and values beyond the range become the smallest integer, as Dataset does.
qint32 truncateToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(value);
}

template <class To>
void copyStrided(const double *source, qint64 start, qint64 step, int count, double sign, Dataset *dataset)
{
    To *target = reinterpret_cast<To *>(dataset->data.data());
    const double *from = source + start;
    for (int i = 0; i < count; ++i, from += step) {
        if constexpr (std::is_same_v<To, qint32>)
            target[i] = truncateToInt32(*from * sign);
        else
            target[i] = To(*from * sign);
    }
}

void copyStrided(const double *source, qint64 start, qint64 step, int count, double sign, Dataset *dataset)
{
    switch (dataset->type) {
    case Dataset::Int32:
        copyStrided<qint32>(source, start, step, count, sign, dataset);
        break;
    case Dataset::Float32:
        copyStrided<float>(source, start, step, count, sign, dataset);
        break;
    case Dataset::Float64:
        copyStrided<double>(source, start, step, count, sign, dataset);
        break;
    }
}

// The child group named exactly `name`: the first child of that name decides,
// so a dataset of the name hides any group behind it.
Group *childGroup(Object *parent, const QString &name)
{
    for (Object *child : parent->children) {
        if (child->name == name)
            return qobject_cast<Group *>(child);
    }
    return nullptr;
}

void addAtPath(Object *root, const QStringList &parts, Dataset *dataset)
{
    Object *current = root;
    for (int p = 0; p + 1 < parts.size(); ++p) {
        Group *group = childGroup(current, parts[p]);
        if (!group) {
            group = new Group(parts[p]);
            current->addChild(group);
        }
        current = group;
    }
    current->addChild(dataset);
}

} // namespace

bool MatFileReader::readResultFile(mat_t *file)
{
    if (Mat_GetVersion(file) != MAT_FT_MAT4)
        return false;
    const MatVariable resultClass(Mat_VarRead(file, "Aclass"));
    if (!resultClass)
        return false;
    const MatVariable dataInfo(Mat_VarRead(file, "dataInfo"));
    const MatVariable name(Mat_VarRead(file, "name"));
    const MatVariable description(Mat_VarRead(file, "description"));
    const MatVariable constants(Mat_VarRead(file, "data_1"));
    const MatVariable trajectories(Mat_VarRead(file, "data_2"));
    const MatVariable constantsHeader(Mat_VarReadInfo(file, "data_1"));
    if (!dataInfo || !name || !description || !constants || !trajectories || !constantsHeader) {
        qDebug() << "Not a result file: a variable is missing";
        return false;
    }

    const QStringList classRows = isCharacterMatrix(resultClass.get()) ? readStringRows(resultClass.get(), false)
                                                                       : QStringList();
    if (classRows.value(1) != QLatin1String("1.1")) {
        qDebug() << "Unsupported version";
        return false;
    }
    const QString order = classRows.value(3);
    if (order != QLatin1String("binTrans") && order != QLatin1String("binNormal")) {
        qDebug() << "Unsupported format";
        return false;
    }
    const bool byColumns = order == QLatin1String("binTrans");
    Matrix info;
    Matrix data1;
    Matrix data2;
    if (!isCharacterMatrix(name.get()) || !isCharacterMatrix(description.get()) || !toMatrix(dataInfo.get(), info)
        || !toMatrix(constants.get(), data1) || !toMatrix(trajectories.get(), data2)) {
        qDebug() << "Unsupported format";
        return false;
    }

    const QStringList names = readStringRows(name.get(), byColumns);
    const QStringList descriptions = readStringRows(description.get(), byColumns);
    const Dataset::DataType floatType = constantsHeader->data_type == MAT_T_SINGLE ? Dataset::Float32
                                                                                   : Dataset::Float64;
    const qint64 infoEntries = byColumns ? (info.rows >= 2 ? info.columns : 0) : (info.columns >= 2 ? info.rows : 0);
    const qint64 timePoints = byColumns ? data2.columns : data2.rows;
    Dataset *time = nullptr;
    bool anyTrajectory = false;

    for (int i = 0; i < names.size(); ++i) {
        if (i >= descriptions.size() || i >= infoEntries) {
            messages << QObject::tr("Cannot load '%1' (no description or data information)").arg(names[i]);
            continue;
        }
        const double matrixNumber = byColumns ? info.at(0, i) : info.at(i, 0);
        const double columnNumber = byColumns ? info.at(1, i) : info.at(i, 1);
        const qint64 column = std::isfinite(columnNumber) && std::fabs(columnNumber) < 2147483648.0
            ? qint64(std::fabs(columnNumber))
            : 0;
        const double sign = columnNumber < 0 ? -1.0 : 1.0;
        const bool isConstant = std::trunc(matrixNumber) == 1;
        const bool isTime = std::trunc(matrixNumber) == 0;
        const bool inRange = isConstant
            ? (byColumns ? column <= data1.rows && data1.columns >= 2 : column <= data1.columns && data1.rows >= 1)
            : (byColumns ? column <= data2.rows : column <= data2.columns);
        if (!std::isfinite(matrixNumber) || column < 1 || !inRange) {
            messages << QObject::tr("Cannot load '%1' (data index out of range)").arg(names[i]);
            continue;
        }

        const QStringList parts = names[i].split(QLatin1Char('.'), Qt::KeepEmptyParts);
        Dataset::DataType type = floatType;
        QString unit;
        QString displayUnit;
        QString comment;
        parseDescription(descriptions[i], unit, displayUnit, comment, type);

        Dataset *dataset = nullptr;
        if (isConstant) {
            dataset = new Dataset(parts.last(), type, {});
            dataset->setValue(0, sign * (byColumns ? data1.at(column - 1, 1) : data1.at(0, column - 1)));
        } else {
            if (!Dataset::shapeFits(type, {int(timePoints)})) {
                messages << QObject::tr("Cannot load '%1' (variable is too large)").arg(names[i]);
                continue;
            }
            dataset = new Dataset(parts.last(), type, {int(timePoints)});
            if (isTime) {
                dataset->isScale = true;
                time = dataset;
                comment = QStringLiteral("Simulation time");
            } else {
                dataset->scales[0] = time;
                anyTrajectory = true;
            }
            if (byColumns)
                copyStrided(data2.values, column - 1, data2.rows, dataset->count, sign, dataset);
            else
                copyStrided(data2.values, (column - 1) * data2.rows, 1, dataset->count, sign, dataset);
            dataset->updateStatistics();
        }
        dataset->comment = comment;
        dataset->unit = unit;
        dataset->displayUnit = displayUnit;
        addAtPath(root, parts, dataset);
    }
    if (anyTrajectory && !time)
        messages << QObject::tr("The result file has no time variable");
    return true;
}
