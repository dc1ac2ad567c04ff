/*
 * Reads a MAT 4 simulation result into the tree under root. Aclass gives the version and storage
 * order, dataInfo maps each name to a signed one-based column of data_1 (constants) or data_2
 * (trajectories), and the descriptions give comment and units. Constants get their value at once;
 * trajectories are made unfilled, queued in pending and filled by one pass over data_2 in pieces.
 * Every dataset waits in placed and enters the tree only after that pass succeeds.
 */
#include "matfilereader.h"

#include "dataset.h"
#include "file.h"
#include "group.h"
#include "matvariable.h"
#include "resultdescription.h"
#include "unfilleddataset.h"

#include <QDebug>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <memory>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// A real matrix of doubles as matio delivers every numeric MAT 4 variable.
struct Matrix
{
    const double *values = nullptr;
    qint64 rows = 0;
    qint64 columns = 0;

    // Column-major, as MAT files store matrices: with 3 rows, at(1, 2) reads values[7].
    double at(qint64 row, qint64 column) const { return values[row + column * rows]; }
};

bool isTwoDimensional(const matvar_t *variable)
{
    // Each dimension must stay below 2^31 so that the int casts made later hold; complex data is
    // refused.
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
    // An empty matrix needs no data; otherwise nbytes must cover every double, so at() stays
    // within the buffer.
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
    // A column is contiguous in column-major order, so each string is one slice of rows bytes.
    if (byColumns) {
        for (qint64 n = 0; n < columns; ++n)
            strings << QString::fromLatin1(bytes + n * rows, int(rows)).trimmed();
        return strings;
    }
    QByteArray row(int(columns), Qt::Uninitialized);
    // A row is gathered with a stride of rows: with 2 rows and bytes "adbecf", row 0 is "abc".
    for (qint64 n = 0; n < rows; ++n) {
        for (qint64 m = 0; m < columns; ++m)
            row[int(m)] = bytes[n + m * rows];
        strings << QString::fromLatin1(row).trimmed();
    }
    return strings;
}

template <class To>
void copyStrided(const double *source, qint64 start, qint64 step, qint64 count, double sign, To *target)
{
    const double *from = source + start;
    for (qint64 i = 0; i < count; ++i, from += step) {
        if constexpr (std::is_same_v<To, qint32>)
            target[i] = Dataset::narrowToInt32(*from * sign);
        else
            target[i] = To(*from * sign);
    }
}

// Fills `count` values of the dataset from `offset` on with source[start + i * step] * sign.
void copyStrided(const double *source, qint64 start, qint64 step, qint64 count, double sign, Dataset *dataset,
                 qint64 offset)
{
    // offset counts elements of the dataset's type, not bytes; a type outside the three cases
    // copies nothing.
    char *bytes = dataset->data.data();
    switch (dataset->type) {
    case Dataset::Int32:
        copyStrided(source, start, step, count, sign, reinterpret_cast<qint32 *>(bytes) + offset);
        break;
    case Dataset::Float32:
        copyStrided(source, start, step, count, sign, reinterpret_cast<float *>(bytes) + offset);
        break;
    case Dataset::Float64:
        copyStrided(source, start, step, count, sign, reinterpret_cast<double *>(bytes) + offset);
        break;
    }
}

// A trajectory waiting for its values: row (binTrans) or column (binNormal) `index` of data_2.
struct Trajectory
{
    Dataset *dataset;
    // index is zero-based; sign is -1 when dataInfo gave a negative column, which negates every
    // value.
    qint64 index;
    double sign;
};

// Reads data_2 in runs of whole columns, each one range of the file, and
// hands every trajectory its part; no buffer of the whole matrix is needed.
bool fillTrajectories(mat_t *file, matvar_t *trajectories, bool byColumns, const QVector<Trajectory> &pending)
{
    const qint64 pieceBytes = qint64(1) << 20;
    const qint64 rows = qint64(trajectories->dims[0]);
    const qint64 columns = qint64(trajectories->dims[1]);
    if (pending.isEmpty() || rows == 0 || columns == 0)
        return true;
    // Each read takes whole columns, about 1 MiB, and at least one column even when a column is
    // larger: with 1000 rows a column is 8000 bytes, so 131 columns are read at a time.
    const qint64 perPiece = std::clamp<qint64>(pieceBytes / (rows * qint64(sizeof(double))), 1, columns);
    std::vector<double> buffer(size_t(perPiece * rows));
    for (qint64 first = 0; first < columns; first += perPiece) {
        const qint64 length = std::min(perPiece, columns - first);
        // The int casts hold because isTrajectoryMatrix keeps the element count of data_2 below
        // 2^31.
        if (Mat_VarReadDataLinear(file, trajectories, buffer.data(), int(first * rows), 1, int(length * rows)) != 0)
            return false;
        for (const Trajectory &trajectory : pending) {
            // binTrans: each column is one time point, so the trajectory's row is picked with a
            // stride of rows and lands at offset first. E.g. with 3 rows, row 1 of a piece
            // starting at column 2 fills time points 2 and 3.
            if (byColumns) {
                copyStrided(buffer.data(), trajectory.index, rows, length, trajectory.sign, trajectory.dataset, first);
            } else if (trajectory.index >= first && trajectory.index < first + length) {
                copyStrided(buffer.data(), (trajectory.index - first) * rows, 1, rows, trajectory.sign,
                            trajectory.dataset, 0);
            }
        }
    }
    return true;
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
    // Every part but the last names a group; the last is the dataset's own name, so "a.b.x" puts x
    // under groups a and b.
    for (int p = 0; p + 1 < parts.size(); ++p) {
        Group *group = childGroup(current, parts[p]);
        // When no group of that name comes first, a new group is added; the unique_ptr frees it
        // should addChild throw.
        if (!group) {
            std::unique_ptr<Group> made(new Group(parts[p]));
            current->addChild(made.get());
            group = made.release();
        }
        current = group;
    }
    current->addChild(dataset);
}

// The header of data_2: a real two-dimensional matrix of fewer than 2^31 elements.
bool isTrajectoryMatrix(const matvar_t *variable)
{
    // The element-count bound keeps every linear index of data_2 within the int arguments of
    // Mat_VarReadDataLinear.
    return isTwoDimensional(variable) && variable->class_type == MAT_C_DOUBLE
        && variable->dims[0] * variable->dims[1] < (size_t(1) << 31);
}

} // namespace

bool MatFileReader::readResultFile(mat_t *file, const MatFileExtent &extent)
{
    if (Mat_GetVersion(file) != MAT_FT_MAT4)
        return false;
    // matio would hand over a short variable's missing values as zeros.
    for (const char *variable : {"Aclass", "dataInfo", "name", "description", "data_1", "data_2"}) {
        if (extent.isCut(QLatin1String(variable))) {
            qDebug() << "Not a readable result file: the file ends inside" << variable;
            return false;
        }
    }
    const MatVariable resultClass(Mat_VarRead(file, "Aclass"));
    // Without Aclass the file is quietly taken as no result file.
    if (!resultClass)
        return false;
    const MatVariable dataInfo(Mat_VarRead(file, "dataInfo"));
    const MatVariable name(Mat_VarRead(file, "name"));
    const MatVariable description(Mat_VarRead(file, "description"));
    const MatVariable constants(Mat_VarRead(file, "data_1"));
    // data_2 holds nearly all of the file; its values are read in pieces below.
    const MatVariable trajectories(Mat_VarReadInfo(file, "data_2"));
    // data_1's values arrive as doubles, so its header is read again to learn whether it was
    // stored as single precision, which makes the float datasets Float32.
    const MatVariable constantsHeader(Mat_VarReadInfo(file, "data_1"));
    if (!dataInfo || !name || !description || !constants || !trajectories || !constantsHeader) {
        qDebug() << "Not a result file: a variable is missing";
        return false;
    }

    // Aclass is read by rows before the order is known; value() yields an empty string for a
    // missing row, which fails both checks.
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
    // binTrans stores each name and each time point as a column; binNormal stores them as rows.
    const bool byColumns = order == QLatin1String("binTrans");
    Matrix info;
    Matrix data1;
    if (!isCharacterMatrix(name.get()) || !isCharacterMatrix(description.get()) || !toMatrix(dataInfo.get(), info)
        || !toMatrix(constants.get(), data1) || !isTrajectoryMatrix(trajectories.get())) {
        qDebug() << "Unsupported format";
        return false;
    }

    const QStringList names = readStringRows(name.get(), byColumns);
    const QStringList descriptions = readStringRows(description.get(), byColumns);
    const Dataset::DataType floatType = constantsHeader->data_type == MAT_T_SINGLE ? Dataset::Float32
                                                                                   : Dataset::Float64;
    // dataInfo needs at least two entries per variable (matrix and column number); otherwise
    // infoEntries is 0 and every name is reported lost.
    const qint64 infoEntries = byColumns ? (info.rows >= 2 ? info.columns : 0) : (info.columns >= 2 ? info.rows : 0);
    const qint64 data2Rows = qint64(trajectories->dims[0]);
    const qint64 data2Columns = qint64(trajectories->dims[1]);
    const qint64 timePoints = byColumns ? data2Columns : data2Rows;
    const qint64 data2Indices = byColumns ? data2Rows : data2Columns;
    // These are the list sizes before this read; a failed read cuts the lists back to them.
    const int firstMessage = messages.size();
    const int firstLostItem = itemsLostOnSave.size();
    Dataset *time = nullptr;
    QVector<Trajectory> pending;
    // The datasets made, with the parts of their names, until the tree takes them.
    std::vector<std::pair<QStringList, std::unique_ptr<Dataset>>> placed;

    for (int i = 0; i < names.size(); ++i) {
        if (i >= descriptions.size() || i >= infoEntries) {
            reportLostItem(QObject::tr("Cannot load '%1' (no description or data information)").arg(names[i]));
            continue;
        }
        // Matrix number 1 means data_1; any other finite number reads data_2, and 0 marks the time
        // variable.
        const double matrixNumber = byColumns ? info.at(0, i) : info.at(i, 0);
        const double columnNumber = byColumns ? info.at(1, i) : info.at(i, 1);
        // The magnitude is the one-based column and its sign the value's sign: -3 gives column 3
        // and sign -1. NaN, infinity or a magnitude of 2^31 or more gives 0, which is refused
        // below.
        const qint64 column = std::isfinite(columnNumber) && std::fabs(columnNumber) < 2147483648.0
            ? qint64(std::fabs(columnNumber))
            : 0;
        const double sign = columnNumber < 0 ? -1.0 : 1.0;
        const bool isConstant = std::trunc(matrixNumber) == 1;
        const bool isTime = std::trunc(matrixNumber) == 0;
        // A constant is read from the second column of data_1 in binTrans and from the first row
        // in binNormal, so those must exist too.
        const bool inRange = isConstant
            ? (byColumns ? column <= data1.rows && data1.columns >= 2 : column <= data1.columns && data1.rows >= 1)
            : column <= data2Indices;
        if (!std::isfinite(matrixNumber) || column < 1 || !inRange) {
            reportLostItem(QObject::tr("Cannot load '%1' (data index out of range)").arg(names[i]));
            continue;
        }

        // split always yields at least one part, so parts.last() exists; empty parts between dots
        // are kept as group names.
        const QStringList parts = names[i].split(QLatin1Char('.'), Qt::KeepEmptyParts);
        Dataset::DataType type = floatType;
        QString unit;
        QString displayUnit;
        QString comment;
        parseDescription(descriptions[i], unit, displayUnit, comment, type);

        std::unique_ptr<Dataset> made;
        if (isConstant) {
            // A constant has an empty shape and its single value at index 0.
            made.reset(new Dataset(parts.last(), type, {}));
            made->setValue(0, sign * (byColumns ? data1.at(column - 1, 1) : data1.at(0, column - 1)));
        } else {
            // timePoints is below 2^31 by isTwoDimensional, so the int cast holds; shapeFits
            // decides whether that length fits the type.
            if (!Dataset::shapeFits(type, {int(timePoints)})) {
                reportLostItem(QObject::tr("Cannot load '%1' (variable is too large)").arg(names[i]));
                continue;
            }
            made.reset(newUnfilledDataset(parts.last(), type, {int(timePoints)}));
            Dataset *dataset = made.get();
            // scales[0] takes the time variable seen so far, which is null for trajectories listed
            // before it; a later time variable replaces time for those after it.
            if (isTime) {
                dataset->isScale = true;
                time = dataset;
                comment = QStringLiteral("Simulation time");
            } else {
                dataset->scales[0] = time;
            }
            pending.append({dataset, column - 1, sign});
        }
        made->comment = comment;
        made->unit = unit;
        made->displayUnit = displayUnit;
        placed.emplace_back(parts, std::move(made));
    }

    // On failure, the datasets still owned by placed are freed on return, and none has entered the
    // tree.
    if (!fillTrajectories(file, trajectories.get(), byColumns, pending)) {
        qDebug() << "Cannot read the trajectories of the result file";
        messages.erase(messages.begin() + firstMessage, messages.end());
        itemsLostOnSave.erase(itemsLostOnSave.begin() + firstLostItem, itemsLostOnSave.end());
        return false;
    }
    bool anyTrajectory = false;
    // Statistics are computed only now that the values are filled; anyTrajectory counts only
    // non-time datasets.
    for (const Trajectory &trajectory : pending) {
        trajectory.dataset->updateStatistics();
        anyTrajectory = anyTrajectory || !trajectory.dataset->isScale;
    }
    // The MAT writer keeps names and values only: saved over, the file is no result file any more.
    itemsLostOnSave << QObject::tr("The result-file variables Aclass, name, description, dataInfo, data_1 and "
                                   "data_2 (a save writes the model variables in their place)");
    for (auto &entry : placed) {
        Dataset *dataset = entry.second.get();
        addAtPath(root, entry.first, dataset);
        // The dataset is released only after addAtPath returns, so a throw leaves it owned by
        // placed.
        entry.second.release();
        // Anything a save would drop, such as a unit or a time scale, is reported for each
        // dataset.
        if (!dataset->comment.isEmpty() || !dataset->unit.isEmpty() || !dataset->displayUnit.isEmpty()
            || dataset->isScale || dataset->scales.value(0))
            itemsLostOnSave << QObject::tr("%1 (a save keeps its values, not its description, unit or time scale)")
                                   .arg(dataset->path());
    }
    if (anyTrajectory && !time)
        messages << QObject::tr("The result file has no time variable");
    return true;
}
