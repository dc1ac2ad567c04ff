/*
 * Serves the view's dataset to a table through coordinates built from the view's slice index: the
 * row fills dimension 0, the column dimension 1, and the third dimension keeps the view's combo
 * box choice. Cells display six significant digits in display units, edit as the text a copy
 * gives, and are tinted by the table colour map. Edits of cells and of header scale values are
 * read by EditedValue through the applied conversion and pushed onto the view's undo stack as
 * SetValuesCommand. The model never writes the dataset itself; the stack's index change resets the
 * view, which reloads this model.
 */
#include "datasettablemodel.h"

#include "clipboardnumber.h"
#include "colormap.h"
#include "commands.h"
#include "dataset.h"
#include "datasetview.h"
#include "editedvalue.h"

#include <QBrush>
#include <QUndoStack>

#include <cmath>

DatasetTableModel::DatasetTableModel(DatasetView *owner)
    : QAbstractTableModel(owner)
    , view(owner)
{
}

QVector<int> DatasetTableModel::datasetIndex(const QModelIndex &index) const
{
    // Further dimensions keep what the view's slice index gives them, so only the first two come
    // from the table position.
    QVector<int> coordinates = view->sliceIndex();
    if (coordinates.size() >= 1)
        coordinates[0] = index.row();
    if (coordinates.size() >= 2)
        coordinates[1] = index.column();
    return coordinates;
}

void DatasetTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

int DatasetTableModel::rowCount(const QModelIndex &) const
{
    const Dataset *dataset = view->dataset;
    if (!dataset)
        return 0;
    // A dataset without dimensions shows as a single cell.
    return dataset->dims.isEmpty() ? 1 : dataset->dims[0];
}

int DatasetTableModel::columnCount(const QModelIndex &) const
{
    const Dataset *dataset = view->dataset;
    if (!dataset)
        return 0;
    // One-dimensional data shows as a single column.
    return dataset->dims.size() >= 2 ? dataset->dims[1] : 1;
}

QVariant DatasetTableModel::data(const QModelIndex &index, int role) const
{
    // Alignment is answered for every index, even without a dataset.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    const Dataset *dataset = view->dataset;
    if (!dataset)
        return QVariant();
    const QVector<int> coordinates = datasetIndex(index);
    // A slice of an empty further dimension has no values to address.
    if (!dataset->isValidIndex(coordinates))
        return QVariant();

    const double value = dataset->value(coordinates);
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(view->toDisplay(value, view->conversion, dataset), 'g', 6);
    case Qt::EditRole:
        return editText(value, dataset, view->conversion);
    case Qt::BackgroundRole:
        return background(value);
    default:
        return QVariant();
    }
}

// The tint spans the stored minimum to maximum; without a spread there is nothing to tell apart.
QVariant DatasetTableModel::background(double value) const
{
    const Dataset *dataset = view->dataset;
    const double spread = dataset->maximum - dataset->minimum;
    // The negated comparison also rejects a NaN spread. With fewer than two values there is no
    // range to map.
    if (!colorMap || !std::isfinite(value) || dataset->count < 2 || !(spread > 0))
        return QVariant();
    // For example, with a minimum of 10 and a maximum of 30, a value of 15 takes map position
    // 0.25.
    return QBrush(ColorMap::colorAt(colorMap, (value - dataset->minimum) / spread));
}

bool DatasetTableModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    Dataset *dataset = view->dataset;
    const QString text = value.toString();
    // The editor's own start text stands for the stored value, which a trip
    // through display units could change in its last bits.
    if (!dataset || !view->undoStack || text == data(index, Qt::EditRole).toString())
        return false;
    const QVector<int> coordinates = datasetIndex(index);
    if (!dataset->isValidIndex(coordinates))
        return false;
    // The text is read in display units only while the view uses them; otherwise it is read as
    // stored.
    const EditedValue edited(text, dataset, appliedConversion(view->conversion));
    // A refused or unchanged value pushes nothing, so no empty undo step is made.
    if (!edited.isRefused() && edited.changes(dataset->value(coordinates)))
        view->undoStack->push(new SetValuesCommand(dataset, {coordinates}, {edited.stored}));
    // Always false: a pushed command changes the undo stack's index, which resets the view and
    // reloads the table, so no dataChanged is emitted here.
    return false;
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const Dataset *dataset = view->dataset;
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !dataset)
        return QVariant();
    // The vertical header lists rows, which run along dimension 0; the horizontal header lists
    // columns, along dimension 1.
    const int dimension = orientation == Qt::Vertical ? 0 : 1;
    if (dataset->dims.size() <= dimension)
        return QVariant();

    const Dataset *scale = dataset->scales.value(dimension);
    // This is the same usable-scale test as the view's and the header view's, so a section is
    // editable exactly when it shows a scale value.
    if (scale && scale->dims.size() == 1 && scale->count == dataset->dims[dimension]) {
        const double value = scale->value(section);
        if (role == Qt::DisplayRole)
            return QString::number(view->toDisplay(value, view->conversions[dimension], scale), 'g', 6);
        return editText(value, scale, view->conversions[dimension]);
    }
    // Without a usable scale, sections are numbered from 1.
    return QString::number(section + 1);
}

bool DatasetTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int)
{
    const QString text = value.toString();
    const int dimension = orientation == Qt::Vertical ? 0 : 1;
    // Uses the scale the view kept after its usability check, which is null when the scale cannot
    // be edited.
    Dataset *scale = view->scales[dimension];
    if (!view->dataset || !view->undoStack || !scale)
        return false;
    // Accepted, so the editor closes, but the start text changes nothing.
    if (text == headerData(section, orientation, Qt::EditRole).toString())
        return true;
    const EditedValue edited(text, scale, appliedConversion(view->conversions[dimension]));
    // Refused: false keeps the header editor open.
    if (edited.isRefused())
        return false;
    view->undoStack->push(new SetValuesCommand(scale, {QVector<int>{section}}, {edited.stored}));
    return true;
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex &) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QString DatasetTableModel::cellTextRefusal(const QModelIndex &index, const QString &text) const
{
    // The start text is never refused, even if reading it back through display units would differ
    // from the stored value.
    if (!view->dataset || text == data(index, Qt::EditRole).toString())
        return QString();
    return EditedValue(text, view->dataset, appliedConversion(view->conversion)).refusal;
}

QString DatasetTableModel::headerTextRefusal(int section, Qt::Orientation orientation, const QString &text) const
{
    const int dimension = orientation == Qt::Vertical ? 0 : 1;
    const Dataset *scale = view->scales.value(dimension);
    if (!scale || text == headerData(section, orientation, Qt::EditRole).toString())
        return QString();
    return EditedValue(text, scale, appliedConversion(view->conversions[dimension])).refusal;
}

// The text an editor starts from is the one a copy gives: typed elsewhere it
// stores the very same element, in display units too.
QString DatasetTableModel::editText(double value, const Dataset *owner, const UnitConversion *conversion) const
{
    // Always written with a '.' decimal point, whatever the locale.
    return copiedNumberText(value, owner->type, DisplayUnits{appliedConversion(conversion), owner->relativeQuantity},
                            QLatin1Char('.'));
}

const UnitConversion *DatasetTableModel::appliedConversion(const UnitConversion *conversion) const
{
    return view->useDisplayUnits ? conversion : nullptr;
}
