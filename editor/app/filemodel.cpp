/*
 * Serves the display, edit, icon, tooltip and alignment roles from the Object held in each index's
 * internal pointer, leaving index, parent and rowCount to subclasses. Dataset values pass through
 * a unit conversion only when display units are on and a conversion exists for the pair of units;
 * that one conversion shapes the shown text, the edit text and the parsing of typed text by
 * EditedValue. setData compares the new text with the current one and pushes a rename, comment,
 * attribute or value command on the undo stack, returning false and pushing nothing when the text
 * is unchanged or refused, or when no stack is set. A validator, when set, adds error or warning
 * overlays and tooltips.
 */
#include "filemodel.h"

#include "attribute.h"
#include "commands.h"
#include "dataset.h"
#include "dragdata.h"
#include "editcommands.h"
#include "editedvalue.h"
#include "file.h"
#include "numbertext.h"
#include "unitconversion.h"
#include "validator.h"

#include <QPainter>
#include <QPixmap>
#include <QUndoStack>

namespace {

// Element count from which the Value column shows the shape instead of the values.
constexpr int ShapeOnlyCount = 10;

// Tested in this order; anything that is no file, group or dataset gets the attribute icon.
QString iconPath(const Object *object)
{
    if (qobject_cast<const File *>(object))
        return QStringLiteral(":/MainWindow/Resources/file.png");
    if (qobject_cast<const Group *>(object))
        return QStringLiteral(":/MainWindow/Resources/group.png");
    if (const auto *dataset = qobject_cast<const Dataset *>(object)) {
        return dataset->isScale ? QStringLiteral(":/MainWindow/Resources/scale.png")
                                : QStringLiteral(":/MainWindow/Resources/dataset.png");
    }
    return QStringLiteral(":/MainWindow/Resources/attribute.png");
}

// The icon is taken by value, so the overlay is painted onto a copy, in its bottom-left corner: a
// 16-pixel icon and an 8-pixel overlay put it at y = 8.
QPixmap withOverlay(QPixmap icon, const QString &overlayPath)
{
    const QPixmap overlay(overlayPath);
    QPainter painter(&icon);
    painter.drawPixmap(0, icon.height() - overlay.height(), overlay);
    return icon;
}

double shownValue(const Dataset *dataset, const UnitConversion *conversion, const QVector<int> &coordinates)
{
    // The dataset's relativeQuantity flag goes to the conversion along with the value.
    const double value = dataset->value(coordinates);
    return conversion ? conversion->toDisplay(value, dataset->relativeQuantity) : value;
}

QString valueNumber(const Dataset *dataset, const UnitConversion *conversion, const QVector<int> &coordinates)
{
    // Six significant digits: 1234567 shows as "1.23457e+06", 0.5 as "0.5".
    return QString::number(shownValue(dataset, conversion, coordinates), 'g', 6);
}

// "[...]" of one dimension at the coordinates fixed so far, nested for the
// dimensions after it.
QString dimensionText(const Dataset *dataset, const UnitConversion *conversion, QVector<int> &coordinates,
                      int dimension)
{
    // Writes into the shared coordinate vector as it recurses: extents {2, 3} give "[[a, b, c],
    // [d, e, f]]".
    const bool last = dimension == dataset->dims.size() - 1;
    QStringList parts;
    for (int i = 0; i < dataset->dims[dimension]; ++i) {
        coordinates[dimension] = i;
        parts << (last ? valueNumber(dataset, conversion, coordinates)
                       : dimensionText(dataset, conversion, coordinates, dimension + 1));
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

FileModel::FileModel(QObject *parent)
    : QAbstractItemModel(parent)
{
    // Registers the treeicons resource before any icon path is loaded.
    Q_INIT_RESOURCE(treeicons);
}

QVariant FileModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has no object, so it yields nothing for every role.
    Object *object = objectOf(index);
    if (!object)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return displayData(object, index.column());
    case Qt::EditRole:
        return editData(object, index.column());
    case Qt::DecorationRole:
        return index.column() == NameColumn ? decoration(object) : QVariant();
    case Qt::ToolTipRole:
        return index.column() == NameColumn ? toolTip(object) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == ValueColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant FileModel::displayData(Object *object, int column) const
{
    if (column == NameColumn)
        return object->name;
    // Attributes show only their name and value; their other columns are blank.
    if (auto *attribute = qobject_cast<Attribute *>(object))
        return column == ValueColumn ? attribute->value() : QVariant();
    auto *dataset = qobject_cast<Dataset *>(object);
    switch (column) {
    case TypeColumn:
        return dataset ? typeName(dataset) : QVariant();
    case ValueColumn:
        return dataset ? valueText(dataset) : QVariant();
    case UnitColumn:
        if (!dataset)
            return QVariant();
        // The display unit is shown only while a conversion applies, so the unit always matches
        // the numbers beside it.
        return conversionOf(dataset) ? dataset->displayUnit : dataset->unit;
    case CommentColumn:
        return object->comment;
    default:
        return QVariant();
    }
}

QVariant FileModel::editData(Object *object, int column) const
{
    if (column == NameColumn)
        return object->name;
    if (column == CommentColumn)
        return object->comment;
    if (column != ValueColumn)
        return QVariant();
    if (auto *attribute = qobject_cast<Attribute *>(object))
        return attribute->value();
    auto *dataset = qobject_cast<Dataset *>(object);
    // A dataset with no elements offers no edit text; otherwise the first element is formatted
    // with "." as the decimal separator.
    if (!dataset || dataset->count == 0)
        return QVariant();
    const UnitConversion *conversion = conversionOf(dataset);
    const double value = dataset->value(0);
    return formatValue(conversion ? conversion->toDisplay(value, dataset->relativeQuantity) : value,
                       QLatin1Char('.'));
}

QVariant FileModel::decoration(Object *object) const
{
    const QPixmap icon(iconPath(object));
    // Errors take precedence over warnings, for the overlay as for the tooltip.
    if (m_validator && m_validator->errors().contains(object))
        return withOverlay(icon, QStringLiteral(":/MainWindow/Resources/error_overlay.png"));
    if (m_validator && m_validator->warnings().contains(object))
        return withOverlay(icon, QStringLiteral(":/MainWindow/Resources/warning_overlay.png"));
    return icon;
}

QVariant FileModel::toolTip(Object *object) const
{
    if (!m_validator)
        return QVariant();
    const auto errors = m_validator->errors();
    const auto error = errors.constFind(object);
    if (error != errors.constEnd())
        return error->join(QLatin1Char('\n'));
    const auto warnings = m_validator->warnings();
    const auto warning = warnings.constFind(object);
    if (warning != warnings.constEnd())
        return warning->join(QLatin1Char('\n'));
    return QVariant();
}

bool FileModel::setData(const QModelIndex &index, const QVariant &value, int /*role*/)
{
    Object *object = objectOf(index);
    // Without an undo stack no edit is accepted, since every change goes through a command.
    if (!object || !m_undoStack)
        return false;
    switch (index.column()) {
    case NameColumn: {
        const QString name = value.toString();
        // An unchanged name pushes nothing, leaving no empty step on the stack.
        if (name == object->name)
            return false;
        m_undoStack->push(new RenameCommand(object, name));
        return true;
    }
    case ValueColumn:
        return setValue(object, value);
    case CommentColumn: {
        const QString comment = value.toString();
        if (comment == object->comment)
            return false;
        m_undoStack->push(new SetCommentCommand(object, comment));
        return true;
    }
    default:
        return false;
    }
}

bool FileModel::setValue(Object *object, const QVariant &value)
{
    if (auto *attribute = qobject_cast<Attribute *>(object)) {
        const QString text = value.toString();
        if (text == attribute->value())
            return false;
        m_undoStack->push(new EditAttributeCommand(attribute, attribute->name, text));
        return true;
    }
    auto *dataset = qobject_cast<Dataset *>(object);
    // The edit addresses the one element of a scalar; an empty coordinate
    // vector would not address an element of any other rank.
    if (!dataset || !dataset->dims.isEmpty())
        return false;
    // The start text stands for the stored value, whatever display units would make of it.
    const QString text = value.toString();
    if (text == editData(dataset, ValueColumn).toString())
        return false;
    // EditedValue parses the text through the same conversion that shaped the shown value; a
    // refused text, or one storing the value already there, pushes nothing.
    const EditedValue edited(text, dataset, conversionOf(dataset));
    if (edited.isRefused() || !edited.changes(dataset->value(0)))
        return false;
    // One empty coordinate vector addresses the scalar's single element, paired with its one
    // stored value.
    m_undoStack->push(new SetValuesCommand(dataset, {QVector<int>()}, {edited.stored}));
    return true;
}

QString FileModel::editTextRefusal(const QModelIndex &index, const QString &text) const
{
    auto *dataset = qobject_cast<Dataset *>(objectOf(index));
    // Only a dataset's value cell can refuse, and never its start text.
    if (!dataset || index.column() != ValueColumn || text == editData(dataset, ValueColumn).toString())
        return QString();
    return EditedValue(text, dataset, conversionOf(dataset)).refusal;
}

QVariant FileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("Name");
    case TypeColumn:
        return tr("Type");
    case ValueColumn:
        return tr("Value");
    case UnitColumn:
        return tr("Unit");
    case CommentColumn:
        return tr("Comment");
    default:
        return QVariant();
    }
}

Qt::ItemFlags FileModel::flags(const QModelIndex &index) const
{
    // Drag and drop are offered on every index, the invalid one included.
    Qt::ItemFlags result = QAbstractItemModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    Object *object = objectOf(index);
    if (!object)
        return result;
    const auto *dataset = qobject_cast<Dataset *>(object);
    // Editable cells: the name of anything but a File, the value of scalar datasets and of
    // attributes, and the comment of datasets and groups.
    const bool editable = (index.column() == NameColumn && !qobject_cast<File *>(object))
        || (index.column() == ValueColumn
            && ((dataset && dataset->dims.isEmpty()) || qobject_cast<Attribute *>(object)))
        || (index.column() == CommentColumn && (dataset || qobject_cast<Group *>(object)));
    if (editable)
        result |= Qt::ItemIsEditable;
    return result;
}

int FileModel::columnCount(const QModelIndex & /*parent*/) const
{
    return ColumnCount;
}

QStringList FileModel::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

QMimeData *FileModel::mimeData(const QModelIndexList &indexes) const
{
    // Only the first of the selected indexes is dragged.
    Object *object = indexes.isEmpty() ? nullptr : objectOf(indexes.first());
    if (!object)
        return nullptr;
    return new DragData(object);
}

// Empty here, since this model keeps nothing beside the tree.
void FileModel::refresh()
{
}

void FileModel::setFile(Object *root)
{
    // refresh runs after the reset, so a subclass rebuilds from the new root.
    beginResetModel();
    m_root = root;
    endResetModel();
    refresh();
}

Object *FileModel::root() const
{
    return m_root;
}

void FileModel::setUndoStack(QUndoStack *undoStack)
{
    m_undoStack = undoStack;
}

QUndoStack *FileModel::undoStack() const
{
    return m_undoStack;
}

void FileModel::setValidator(Validator *validator)
{
    m_validator = validator;
}

bool FileModel::useDisplayUnits() const
{
    return m_useDisplayUnits;
}

void FileModel::setUseDisplayUnits(bool useDisplayUnits)
{
    m_useDisplayUnits = useDisplayUnits;
}

QString FileModel::typeName(Dataset *dataset)
{
    // A type not listed falls through to "?".
    switch (dataset->type) {
    case Dataset::Float32:
        return QStringLiteral("float");
    case Dataset::Float64:
        return QStringLiteral("double");
    case Dataset::Int32:
        return QStringLiteral("int");
    }
    return QStringLiteral("?");
}

QString FileModel::valueText(Dataset *dataset) const
{
    // From 10 elements only the shape is shown: extents {2, 5} give "<2×5>", while 9 elements are
    // listed in full.
    if (dataset->count >= ShapeOnlyCount) {
        QStringList extents;
        for (int extent : dataset->dims)
            extents << QString::number(extent);
        return QLatin1Char('<') + extents.join(QChar(0x00D7)) + QLatin1Char('>');
    }
    const UnitConversion *conversion = conversionOf(dataset);
    QVector<int> coordinates(dataset->dims.size(), 0);
    // A scalar prints its bare number, without brackets.
    if (dataset->dims.isEmpty())
        return valueNumber(dataset, conversion, coordinates);
    return dimensionText(dataset, conversion, coordinates, 0);
}

const UnitConversion *FileModel::conversionOf(const Dataset *dataset) const
{
    // Null while display units are off or no conversion exists for the pair, so the stored values
    // and unit are shown.
    return m_useDisplayUnits ? findUnitConversion(dataset->unit, dataset->displayUnit) : nullptr;
}

Object *FileModel::objectOf(const QModelIndex &index)
{
    return index.isValid() ? static_cast<Object *>(index.internalPointer()) : nullptr;
}
