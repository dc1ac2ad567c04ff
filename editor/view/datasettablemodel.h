#pragma once

#include <QAbstractTableModel>
#include <QVector>

class ColorMap;
class Dataset;
class DatasetView;
struct UnitConversion;

// Adapts the current slice of the view's dataset to a table: rows along
// dimension 1, columns along dimension 2. Holds no copy of the data; edits
// become commands on the view's undo stack.
class DatasetTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DatasetTableModel(DatasetView *view);

    QVector<int> datasetIndex(const QModelIndex &index) const;
    // Makes the table reread everything and drop its selection.
    void reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Why a cell or a scale value cannot take `text`; empty when it can. The
    // start text always can, since closing on it changes nothing.
    QString cellTextRefusal(const QModelIndex &index, const QString &text) const;
    QString headerTextRefusal(int section, Qt::Orientation orientation, const QString &text) const;

    // Tints the cells by value; not owned.
    ColorMap *colorMap = nullptr;

private:
    QVariant background(double value) const;
    // The conversion that edits read through: none while display units are off.
    QString editText(double value, const Dataset *owner, const UnitConversion *conversion) const;
    const UnitConversion *appliedConversion(const UnitConversion *conversion) const;

    DatasetView *view;
};
