#pragma once

#include "object.h"

#include <QByteArray>
#include <QVector>

// n-dimensional numeric array, stored row-major as raw bytes of its element
// type. Values go in and out as doubles and are narrowed on the way in.
class Dataset : public Object
{
    Q_OBJECT

public:
    enum DataType : int { Float32 = 0, Float64 = 1, Int32 = 2 };

    // A shape that does not fit the limits (see shapeFits) yields a dataset
    // of the same rank with every extent 0.
    Dataset(const QString &name, DataType type, const QVector<int> &dims);
    // A dataset whose values the caller writes, every one of them, before it
    // calls updateStatistics. The caller has checked the shape with shapeFits.
    Dataset(const QString &name, DataType type, const QVector<int> &dims, Qt::Initialization);

    Object *clone() const override;

    // True when no extent is negative and the values fit in one byte array,
    // which holds a little less than 2^31 bytes. Readers test shapes from
    // files with it before they allocate anything.
    static bool shapeFits(DataType type, const QVector<int> &dims);

    // How an Int32 dataset stores a double: truncated toward zero, NaN and
    // values outside the 32-bit range as -2147483648.
    static qint32 narrowToInt32(double value);
    // The element type's name as messages and dumps write it: "Float32", "Float64", "Int32".
    static QString typeName(DataType type);

    // Returns false and changes nothing when the shape does not fit.
    bool reshape(const QVector<int> &dims, bool keep);
    // The caller keeps the product of the new extents equal to `count`.
    void setDims(const QVector<int> &dims);

    double value(const QVector<int> &coordinates) const;
    double value(int index) const;
    void setValue(const QVector<int> &coordinates, double value);
    void setValue(int index, double value);
    // As setValue, but leaves the statistics alone: a caller that writes many
    // values recomputes them once with updateStatistics.
    void storeValue(const QVector<int> &coordinates, double value);
    // The element's bytes as stored: undo gives back the very bits, which a
    // trip through double would change (a Float32 signalling NaN turns quiet).
    // Both point at elementSize() bytes.
    const char *elementBytes(const QVector<int> &coordinates) const;
    void storeElementBytes(const QVector<int> &coordinates, const char *bytes);

    bool isValidIndex(const QVector<int> &coordinates) const;
    QVector<int> indexToCoordinates(int index) const;
    void updateStatistics();

    // What updateStatistics stores, computed without changing the dataset:
    // a reader scans one dataset on another thread while it reads the next.
    struct Statistics
    {
        double minimum = 0;
        double maximum = 0;
        bool monotonic = true;
    };
    Statistics computeStatistics() const;
    void setStatistics(const Statistics &statistics);

    QVector<Dataset *> scaleLinks() const;
    int elementSize() const;

    DataType type;
    QVector<int> dims;
    QVector<int> strides;
    QString unit;
    QString displayUnit;
    bool relativeQuantity = false;
    bool isScale = false;
    QString displayName;
    QByteArray data;
    QVector<Dataset *> scales;
    int count = 0;
    double minimum = 0;
    double maximum = 0;
    bool monotonic = true;

private:
    int flatIndex(const QVector<int> &coordinates) const;
    void storeElement(int index, double value);
    void copyOverlapInto(QByteArray &target, const QVector<int> &targetDims,
                         const QVector<int> &targetStrides) const;
};
