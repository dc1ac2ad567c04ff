#include "modelfixture.h"

#include "attribute.h"
#include "caselabel.h"
#include "commands.h"
#include "dataset.h"
#include "editcommands.h"
#include "qtprinters.h"
#include "treedump.h"
#include "typedvalues.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QStringList documentLines = {
    "G /g c=group-note",
    "D /g/matrix type=f32 dims=2x3 data=1,2,3,4,5,6 unit=m c=matrix-note",
    "A /g/matrix/a v=hello c=attribute-note",
    "D /g/scalar type=f64 data=1234567",
    "D /g/count type=i32 dims=10",
    "D /g/time type=f64 data=0.002 unit=s",
    "D /g/temperature type=f64 data=300 unit=K",
    "D /g/span type=f64 data=300 unit=K",
    "D /g/odd type=f64 data=7 unit=s",
    "D /g/axis dims=3 data=0,1,2 scale=1",
};

// Display units that the rows of documentLines cannot carry.
void setDisplayUnits(ModelFixture &fixture)
{
    auto unitOf = [&fixture](const char *path, const char *displayUnit) {
        static_cast<Dataset *>(fixture.at(QString::fromLatin1(path)))->displayUnit = QString::fromLatin1(displayUnit);
    };
    unitOf("/g/time", "ms");
    unitOf("/g/temperature", "degC");
    unitOf("/g/span", "degC");
    unitOf("/g/odd", "furlong");
    static_cast<Dataset *>(fixture.at(QStringLiteral("/g/span")))->relativeQuantity = true;
}

struct DocumentFixture : ModelFixture
{
    DocumentFixture()
        : ModelFixture(documentLines)
    {
        file->comment = QStringLiteral("root-note");
        setDisplayUnits(*this);
    }
};

// An invalid variant reads as null; every other as its text.
const char *const Invalid = nullptr;

struct DataRow
{
    std::string label;
    const char *path;
    int column;
    int role;
    const char *expected;
};

class ModelData : public testing::TestWithParam<DataRow>
{
};

TEST_P(ModelData, AnswersPerKindColumnAndRole)
{
    const DataRow &row = GetParam();
    DocumentFixture fixture;
    const QVariant value = fixture.treeModel.data(fixture.indexAt(QString::fromLatin1(row.path), row.column), row.role);
    if (!row.expected)
        EXPECT_FALSE(value.isValid()) << value.toString().toStdString();
    else
        EXPECT_EQ(value.toString(), QString::fromUtf8(row.expected));
}

constexpr int Display = Qt::DisplayRole;
constexpr int Edit = Qt::EditRole;
constexpr int Align = Qt::TextAlignmentRole;

INSTANTIATE_TEST_SUITE_P(
    Rows, ModelData,
    testing::Values(
        DataRow{"RootName", "/", 0, Display, "run.vrx"}, DataRow{"RootType", "/", 1, Display, Invalid},
        DataRow{"RootValue", "/", 2, Display, Invalid}, DataRow{"RootUnit", "/", 3, Display, Invalid},
        DataRow{"RootComment", "/", 4, Display, "root-note"}, DataRow{"RootEditComment", "/", 4, Edit, "root-note"},
        DataRow{"GroupName", "/g", 0, Display, "g"}, DataRow{"GroupType", "/g", 1, Display, Invalid},
        DataRow{"GroupValue", "/g", 2, Display, Invalid}, DataRow{"GroupUnit", "/g", 3, Display, Invalid},
        DataRow{"GroupComment", "/g", 4, Display, "group-note"}, DataRow{"GroupEditName", "/g", 0, Edit, "g"},
        DataRow{"GroupEditValue", "/g", 2, Edit, Invalid},
        DataRow{"DatasetName", "/g/matrix", 0, Display, "matrix"},
        DataRow{"DatasetTypeFloat", "/g/matrix", 1, Display, "float"},
        DataRow{"DatasetTypeDouble", "/g/scalar", 1, Display, "double"},
        DataRow{"DatasetTypeInt", "/g/count", 1, Display, "int"},
        DataRow{"DatasetValue", "/g/matrix", 2, Display, "[[1, 2, 3], [4, 5, 6]]"},
        DataRow{"DatasetUnit", "/g/matrix", 3, Display, "m"},
        DataRow{"DatasetComment", "/g/matrix", 4, Display, "matrix-note"},
        DataRow{"DatasetEditFirstElement", "/g/matrix", 2, Edit, "1"},
        DataRow{"ScalarValue", "/g/scalar", 2, Display, "1.23457e+06"},
        DataRow{"ScalarEditKeepsAllDigits", "/g/scalar", 2, Edit, "1234567"},
        DataRow{"DatasetEditType", "/g/matrix", 1, Edit, Invalid},
        DataRow{"DatasetEditUnit", "/g/matrix", 3, Edit, Invalid},
        DataRow{"AttributeName", "/g/matrix/a", 0, Display, "a"},
        DataRow{"AttributeType", "/g/matrix/a", 1, Display, Invalid},
        DataRow{"AttributeValue", "/g/matrix/a", 2, Display, "hello"},
        DataRow{"AttributeUnit", "/g/matrix/a", 3, Display, Invalid},
        DataRow{"AttributeHidesComment", "/g/matrix/a", 4, Display, Invalid},
        DataRow{"AttributeEditValue", "/g/matrix/a", 2, Edit, "hello"},
        DataRow{"AttributeEditComment", "/g/matrix/a", 4, Edit, "attribute-note"},
        DataRow{"ValueAlignedRight", "/g/matrix", 2, Align, "130"},
        DataRow{"NameNotAligned", "/g/matrix", 0, Align, Invalid},
        DataRow{"NoToolTipWithoutFindings", "/g/matrix", 0, Qt::ToolTipRole, Invalid}),
    CaseLabel());

struct UnitRow
{
    std::string label;
    const char *path;
    bool useDisplayUnits;
    const char *value;
    const char *unit;
    const char *editValue;
};

class DisplayUnits : public testing::TestWithParam<UnitRow>
{
};

TEST_P(DisplayUnits, ConvertValueAndUnitOnlyWhileOnAndConvertible)
{
    const UnitRow &row = GetParam();
    DocumentFixture fixture;
    fixture.treeModel.setUseDisplayUnits(row.useDisplayUnits);
    const QString path = QString::fromLatin1(row.path);
    EXPECT_EQ(fixture.treeModel.data(fixture.indexAt(path, 2), Qt::DisplayRole).toString(), row.value);
    EXPECT_EQ(fixture.treeModel.data(fixture.indexAt(path, 3), Qt::DisplayRole).toString(), row.unit);
    EXPECT_EQ(fixture.treeModel.data(fixture.indexAt(path, 2), Qt::EditRole).toString(), row.editValue);
}

INSTANTIATE_TEST_SUITE_P(Rows, DisplayUnits,
                         testing::Values(UnitRow{"ScaleOn", "/g/time", true, "2", "ms", "2"},
                                         UnitRow{"ScaleOff", "/g/time", false, "0.002", "s", "0.002"},
                                         UnitRow{"OffsetOn", "/g/temperature", true, "26.85", "degC",
                                                 "26.850000000000023"},
                                         UnitRow{"OffsetOff", "/g/temperature", false, "300", "K", "300"},
                                         UnitRow{"RelativeIgnoresOffset", "/g/span", true, "300", "degC", "300"},
                                         UnitRow{"NoConversionShowsStored", "/g/odd", true, "7", "s", "7"}),
                         CaseLabel());

struct ValueTextRow
{
    std::string label;
    Dataset::DataType type;
    QVector<int> dims;
    QList<double> values;
    const char *expected;
};

class ValueText : public testing::TestWithParam<ValueTextRow>
{
};

TEST_P(ValueText, ListsFewValuesAndShapesOfMany)
{
    const ValueTextRow &row = GetParam();
    Dataset dataset(QStringLiteral("d"), row.type, row.dims);
    for (int i = 0; i < row.values.size(); ++i)
        dataset.setValue(i, row.values[i]);
    FileTreeModel model;
    EXPECT_EQ(model.valueText(&dataset), QString::fromUtf8(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ValueText,
    testing::Values(ValueTextRow{"Matrix", Dataset::Float64, {2, 3}, {1, 2, 3, 4, 5, 6}, "[[1, 2, 3], [4, 5, 6]]"},
                    ValueTextRow{"OneElement", Dataset::Float64, {1}, {0.5}, "[0.5]"},
                    ValueTextRow{"Scalar", Dataset::Float64, {}, {1234567}, "1.23457e+06"},
                    ValueTextRow{"Empty", Dataset::Float64, {0}, {}, "[]"},
                    ValueTextRow{"EmptyRows", Dataset::Float64, {2, 0}, {}, "[[], []]"},
                    ValueTextRow{"NineValues", Dataset::Int32, {9}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                 "[1, 2, 3, 4, 5, 6, 7, 8, 9]"},
                    ValueTextRow{"TenValues", Dataset::Int32, {10}, {}, "<10>"},
                    ValueTextRow{"ShapeOfMany", Dataset::Float32, {5, 2}, {}, "<5\u00d72>"},
                    ValueTextRow{"ThreeDimensions", Dataset::Float64, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8},
                                 "[[[1, 2], [3, 4]], [[5, 6], [7, 8]]]"}),
    CaseLabel());

TEST(TypeName, NamesEachElementTypeAndMarksUnknownCodes)
{
    Dataset dataset(QStringLiteral("d"), Dataset::Float32, {});
    EXPECT_EQ(FileModel::typeName(&dataset), "float");
    dataset.type = Dataset::Float64;
    EXPECT_EQ(FileModel::typeName(&dataset), "double");
    dataset.type = Dataset::Int32;
    EXPECT_EQ(FileModel::typeName(&dataset), "int");
    dataset.type = static_cast<Dataset::DataType>(7);
    EXPECT_EQ(FileModel::typeName(&dataset), "?");
}

TEST(Header, NamesTheFiveColumnsHorizontallyOnly)
{
    FileTreeModel model;
    const QStringList names = {"Name", "Type", "Value", "Unit", "Comment"};
    ASSERT_EQ(model.columnCount(), names.size());
    for (int section = 0; section < names.size(); ++section) {
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), names[section]);
        EXPECT_FALSE(model.headerData(section, Qt::Vertical, Qt::DisplayRole).isValid());
        EXPECT_FALSE(model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
}

struct FlagRow
{
    std::string label;
    const char *path;
    int column;
    bool editable;
};

class Flags : public testing::TestWithParam<FlagRow>
{
};

TEST_P(Flags, AllowEditingOnlyNamesCommentsAndSingleValues)
{
    const FlagRow &row = GetParam();
    DocumentFixture fixture;
    const Qt::ItemFlags flags = fixture.treeModel.flags(fixture.indexAt(QString::fromLatin1(row.path), row.column));
    EXPECT_EQ(flags.testFlag(Qt::ItemIsEditable), row.editable);
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsSelectable) && flags.testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsDragEnabled) && flags.testFlag(Qt::ItemIsDropEnabled));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Flags,
    testing::Values(FlagRow{"RootName", "/", 0, false}, FlagRow{"RootComment", "/", 4, true},
                    FlagRow{"GroupName", "/g", 0, true}, FlagRow{"GroupValue", "/g", 2, false},
                    FlagRow{"GroupComment", "/g", 4, true}, FlagRow{"ScalarValue", "/g/scalar", 2, true},
                    FlagRow{"ArrayValue", "/g/matrix", 2, false}, FlagRow{"DatasetType", "/g/scalar", 1, false},
                    FlagRow{"DatasetUnit", "/g/scalar", 3, false}, FlagRow{"DatasetComment", "/g/matrix", 4, true},
                    FlagRow{"AttributeName", "/g/matrix/a", 0, true},
                    FlagRow{"AttributeValue", "/g/matrix/a", 2, true},
                    FlagRow{"AttributeComment", "/g/matrix/a", 4, false}),
    CaseLabel());

TEST(Flags, InvalidIndexStillTakesDrops)
{
    FileTreeModel model;
    const Qt::ItemFlags flags = model.flags(QModelIndex());
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsDropEnabled));
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsDragEnabled));
    EXPECT_FALSE(flags.testFlag(Qt::ItemIsEditable));
}

template <class Command>
bool isA(const QUndoCommand *command)
{
    return dynamic_cast<const Command *>(command) != nullptr;
}

struct EditRow
{
    std::string label;
    const char *path;
    int column;
    bool useDisplayUnits;
    const char *input;
    // Null when the edit must push nothing.
    bool (*rightCommand)(const QUndoCommand *);
    // The edit role's text of the edited cell once the command is done.
    const char *after;
};

class Edits : public testing::TestWithParam<EditRow>
{
};

TEST_P(Edits, PushTheMatchingCommandWhichUndoesCleanly)
{
    const EditRow &row = GetParam();
    DocumentFixture fixture;
    fixture.treeModel.setUseDisplayUnits(row.useDisplayUnits);
    const QString before = dumpTree(fixture.file);
    Object *object = fixture.at(QString::fromLatin1(row.path));

    const bool pushed =
        fixture.treeModel.setData(fixture.indexOf(object, row.column), QString::fromUtf8(row.input), Qt::EditRole);

    EXPECT_EQ(pushed, row.rightCommand != nullptr);
    if (!row.rightCommand) {
        EXPECT_EQ(fixture.undoStack.count(), 0);
        EXPECT_EQ(dumpTree(fixture.file), before);
        return;
    }
    ASSERT_EQ(fixture.undoStack.count(), 1);
    EXPECT_TRUE(row.rightCommand(fixture.undoStack.command(0)));
    EXPECT_EQ(fixture.treeModel.data(fixture.indexOf(object, row.column), Qt::EditRole).toString(), row.after);
    fixture.undoStack.undo();
    EXPECT_EQ(dumpTree(fixture.file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Edits,
    testing::Values(
        EditRow{"Rename", "/g/matrix", 0, true, "grid", isA<RenameCommand>, "grid"},
        EditRow{"RenameToSameName", "/g/matrix", 0, true, "matrix", nullptr, ""},
        EditRow{"RenameToEmptyName", "/g/matrix", 0, true, "", isA<RenameCommand>, ""},
        EditRow{"Comment", "/g", 4, true, "new note", isA<SetCommentCommand>, "new note"},
        EditRow{"RootComment", "/", 4, true, "about the run", isA<SetCommentCommand>, "about the run"},
        EditRow{"SameComment", "/g", 4, true, "group-note", nullptr, ""},
        EditRow{"ScalarValue", "/g/scalar", 2, true, "2.5", isA<SetValuesCommand>, "2.5"},
        EditRow{"ValueInDisplayUnit", "/g/time", 2, true, "5", isA<SetValuesCommand>, "5"},
        EditRow{"ValueBackToStoredValue", "/g/time", 2, true, "2", nullptr, ""},
        EditRow{"ValueWithoutDisplayUnits", "/g/time", 2, false, "5", isA<SetValuesCommand>, "5"},
        EditRow{"ValueWithOffset", "/g/temperature", 2, true, "0", isA<SetValuesCommand>, "0"},
        EditRow{"NotANumber", "/g/scalar", 2, true, "abc", nullptr, ""},
        EditRow{"DecimalCommaIsNotANumber", "/g/scalar", 2, true, "2,5", nullptr, ""},
        EditRow{"ArrayValue", "/g/matrix", 2, true, "9", nullptr, ""},
        EditRow{"AttributeValue", "/g/matrix/a", 2, true, "bye", isA<EditAttributeCommand>, "bye"},
        EditRow{"SameAttributeValue", "/g/matrix/a", 2, true, "hello", nullptr, ""},
        EditRow{"TypeColumn", "/g/scalar", 1, true, "int", nullptr, ""},
        EditRow{"UnitColumn", "/g/scalar", 3, true, "m", nullptr, ""}),
    CaseLabel());

TEST(Edits, StoreValuesInTheDatasetsOwnUnit)
{
    DocumentFixture fixture;
    auto *time = static_cast<Dataset *>(fixture.at(QStringLiteral("/g/time")));
    auto *temperature = static_cast<Dataset *>(fixture.at(QStringLiteral("/g/temperature")));
    auto *span = static_cast<Dataset *>(fixture.at(QStringLiteral("/g/span")));

    fixture.treeModel.setData(fixture.indexOf(time, 2), QStringLiteral("5"), Qt::EditRole);
    fixture.treeModel.setData(fixture.indexOf(temperature, 2), QStringLiteral("0"), Qt::EditRole);
    fixture.treeModel.setData(fixture.indexOf(span, 2), QStringLiteral("10"), Qt::EditRole);

    EXPECT_DOUBLE_EQ(time->value(0), 0.005);
    EXPECT_DOUBLE_EQ(temperature->value(0), 273.15);
    EXPECT_DOUBLE_EQ(span->value(0), 10);
}

const char *typeCode(Dataset::DataType type)
{
    switch (type) {
    case Dataset::Float32:
        return "f32";
    case Dataset::Int32:
        return "i32";
    default:
        return "f64";
    }
}

class UnchangedValueText : public testing::TestWithParam<TypedValue>
{
};

TEST_P(UnchangedValueText, PushesNothingAndTypedIntoAnotherScalarStoresTheSameBits)
{
    const TypedValue &row = GetParam();
    const QString type = QString::fromLatin1(typeCode(row.type));
    ModelFixture fixture(
        {QStringLiteral("D /angle type=%1 unit=rad").arg(type), QStringLiteral("D /copy type=%1").arg(type)});
    auto *angle = static_cast<Dataset *>(fixture.at(QStringLiteral("/angle")));
    auto *copy = static_cast<Dataset *>(fixture.at(QStringLiteral("/copy")));
    angle->displayUnit = QStringLiteral("deg");
    angle->setValue(0, row.value);
    copy->setValue(0, 7);

    for (bool useDisplayUnits : {false, true}) {
        fixture.treeModel.setUseDisplayUnits(useDisplayUnits);
        const QModelIndex value = fixture.indexOf(angle, FileModel::ValueColumn);
        EXPECT_FALSE(fixture.treeModel.setData(value, value.data(Qt::EditRole), Qt::EditRole));
        EXPECT_EQ(fixture.undoStack.count(), 0) << "display units " << useDisplayUnits;
        EXPECT_TRUE(sameBits(angle->value(0), row.value)) << angle->value(0);
    }

    fixture.treeModel.setUseDisplayUnits(false);
    const QVariant text = fixture.indexOf(angle, FileModel::ValueColumn).data(Qt::EditRole);
    fixture.treeModel.setData(fixture.indexOf(copy, FileModel::ValueColumn), text, Qt::EditRole);
    EXPECT_TRUE(sameBits(copy->value(0), row.value)) << text.toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Values, UnchangedValueText, testing::ValuesIn(typedValues()), CaseLabel());

TEST(Edits, AttributeValueKeepsItsName)
{
    DocumentFixture fixture;
    Object *attribute = fixture.at(QStringLiteral("/g/matrix/a"));
    fixture.treeModel.setData(fixture.indexOf(attribute, 2), QStringLiteral("bye"), Qt::EditRole);
    EXPECT_EQ(attribute->name, "a");
    EXPECT_EQ(static_cast<Attribute *>(attribute)->value(), "bye");
}

QImage composed(const char *icon, const char *overlay)
{
    QPixmap pixmap(QString::fromLatin1(icon));
    if (overlay) {
        const QPixmap mark(QString::fromLatin1(overlay));
        QPainter painter(&pixmap);
        painter.drawPixmap(0, pixmap.height() - mark.height(), mark);
    }
    return pixmap.toImage();
}

struct MarkRow
{
    std::string label;
    const char *path;
    const char *icon;
    const char *overlay;
    const char *toolTip;
};

class Marks : public testing::TestWithParam<MarkRow>
{
};

TEST_P(Marks, ShowTheKindAndTheWorstFinding)
{
    const MarkRow &row = GetParam();
    DocumentFixture fixture;
    // An empty name is an error, a two-dimensional scale a warning.
    auto *axis = static_cast<Dataset *>(fixture.at(QStringLiteral("/g/axis")));
    axis->name.clear();
    axis->setDims({1, 3});
    fixture.validator.validate(fixture.file);

    const QModelIndex index = fixture.indexAt(QString::fromLatin1(row.path));
    const QImage shown = fixture.treeModel.data(index, Qt::DecorationRole).value<QPixmap>().toImage();
    EXPECT_EQ(shown, composed(row.icon, row.overlay));
    const QVariant toolTip = fixture.treeModel.data(index, Qt::ToolTipRole);
    if (!row.toolTip)
        EXPECT_FALSE(toolTip.isValid());
    else
        EXPECT_EQ(toolTip.toString(), row.toolTip);
    const QModelIndex value = fixture.indexAt(QString::fromLatin1(row.path), 2);
    EXPECT_FALSE(fixture.treeModel.data(value, Qt::DecorationRole).isValid());
    EXPECT_FALSE(fixture.treeModel.data(value, Qt::ToolTipRole).isValid());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Marks,
    testing::Values(
        MarkRow{"Root", "/", ":/MainWindow/Resources/file.png", nullptr, nullptr},
        MarkRow{"Group", "/g", ":/MainWindow/Resources/group.png", nullptr, nullptr},
        MarkRow{"Attribute", "/g/matrix/a", ":/MainWindow/Resources/attribute.png", nullptr, nullptr},
        MarkRow{"Dataset", "/g/scalar", ":/MainWindow/Resources/dataset.png", nullptr, nullptr},
        MarkRow{"DatasetWithWarning", "/g/odd", ":/MainWindow/Resources/dataset.png",
                ":/MainWindow/Resources/warning_overlay.png", "No conversion is defined from \"s\" to \"furlong\""},
        MarkRow{"ErrorWinsOverWarning", "/g/", ":/MainWindow/Resources/scale.png",
                ":/MainWindow/Resources/error_overlay.png", "The name must not be emtpy"}),
    CaseLabel());

TEST(Marks, ListEveryMessageOnItsOwnLine)
{
    DocumentFixture fixture;
    auto *odd = static_cast<Dataset *>(fixture.at(QStringLiteral("/g/odd")));
    odd->isScale = true;
    fixture.validator.validate(fixture.file);
    EXPECT_EQ(fixture.treeModel.data(fixture.indexOf(odd), Qt::ToolTipRole).toString(),
              "Scales must be one-dimensional\nNo conversion is defined from \"s\" to \"furlong\"");
}

TEST(TreeStructure, HasTheRootAsOnlyTopLevelRow)
{
    DocumentFixture fixture;
    FileTreeModel &model = fixture.treeModel;
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex root = model.index(0, 0);
    EXPECT_EQ(FileModel::objectOf(root), fixture.file);
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.parent(root).isValid());
    EXPECT_EQ(model.rowCount(root), 1);
    EXPECT_EQ(model.rowCount(model.index(0, 1)), 0);

    const QModelIndex group = model.index(0, 0, root);
    Object *g = fixture.at(QStringLiteral("/g"));
    EXPECT_EQ(FileModel::objectOf(group), g);
    EXPECT_EQ(model.rowCount(group), g->childCount());
    const QModelIndex child = model.index(3, 4, group);
    EXPECT_EQ(FileModel::objectOf(child), g->child(3));
    EXPECT_EQ(model.parent(child), group);
    EXPECT_FALSE(model.index(g->childCount(), 0, group).isValid());

    FileTreeModel empty;
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_FALSE(empty.index(0, 0).isValid());
}

TEST(TableModel, ListsDatasetsDepthFirstWithOwnDatasetsFirst)
{
    ModelFixture fixture({"G /b", "D /b/inner", "G /b/deeper", "D /b/deeper/deepest", "D /top", "G /a",
                          "D /a/first", "A /top/note v=1"});
    QStringList paths;
    for (int row = 0; row < fixture.tableModel.rowCount(); ++row)
        paths << fixture.tableModel.data(fixture.tableModel.index(row, 0), Qt::DisplayRole).toString();
    EXPECT_EQ(paths, QStringList({"/top", "/a/first", "/b/inner", "/b/deeper/deepest"}));
    EXPECT_FALSE(fixture.tableModel.index(4, 0).isValid());
    EXPECT_EQ(fixture.tableModel.rowCount(fixture.tableModel.index(0, 0)), 0);
    EXPECT_FALSE(fixture.tableModel.parent(fixture.tableModel.index(0, 0)).isValid());
}

TEST(TableModel, FollowsTheTreeOnRefresh)
{
    ModelFixture fixture({"G /g", "D /g/d"});
    auto *added = new Dataset(QStringLiteral("e"), Dataset::Float64, {});
    fixture.undoStack.push(new AddObjectCommand(added, fixture.at(QStringLiteral("/g"))));
    fixture.keeper.keep(added);
    EXPECT_EQ(fixture.tableModel.rowCount(), 1);
    fixture.tableModel.refresh();
    EXPECT_EQ(fixture.tableModel.rowCount(), 2);

    fixture.tableModel.setFile(nullptr);
    EXPECT_EQ(fixture.tableModel.rowCount(), 0);
}

TEST(TableModel, NameColumnIsAPathThatCannotBeEditedOrDragged)
{
    DocumentFixture fixture;
    FileTableModel &model = fixture.tableModel;
    int scalarRow = -1;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (FileModel::objectOf(model.index(row, 0)) == fixture.at(QStringLiteral("/g/scalar")))
            scalarRow = row;
    }
    ASSERT_GE(scalarRow, 0);
    const Qt::ItemFlags nameFlags = model.flags(model.index(scalarRow, 0));
    EXPECT_FALSE(nameFlags.testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(nameFlags.testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(nameFlags.testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(model.data(model.index(scalarRow, 0), Qt::EditRole).toString(), "scalar");

    const Qt::ItemFlags valueFlags = model.flags(model.index(scalarRow, 2));
    EXPECT_TRUE(valueFlags.testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(valueFlags.testFlag(Qt::ItemIsDragEnabled));
    EXPECT_EQ(model.data(model.index(scalarRow, 2), Qt::DisplayRole).toString(), "1.23457e+06");
    EXPECT_TRUE(model.setData(model.index(scalarRow, 2), QStringLiteral("3"), Qt::EditRole));
    EXPECT_EQ(fixture.undoStack.count(), 1);
}

} // namespace
