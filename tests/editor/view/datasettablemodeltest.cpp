/*
 * Tests the table model behind the view. Cells show short text but edit full-precision text, and
 * the table's shape follows the dataset's rank. Cell edits are read in display units and pushed as
 * undoable commands, and scale headers can be edited through a line editor over the header. Cells
 * get a background tint, and editors check input against the element type. Each test sets a
 * dataset on the fixture's view and then works through table()->model().
 */
#include "viewfixture.h"

#include "caselabel.h"
#include "colormap.h"
#include "qtprinters.h"

#include <QBrush>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QValidator>

#include <cmath>
#include <limits>

namespace {

using TableModelTest = ViewFixture;

TEST_F(TableModelTest, CellsShowShortTextAndEditFullText)
{
    view->setDataset(makeDataset("v", {2}, {1234567.0, 1.0 / 3.0}));
    QAbstractItemModel *model = table()->model();

    // Display text keeps six significant digits, while edit text keeps every digit: 1/3 shows
    // sixteen threes.
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(model->data(model->index(0, 0), Qt::EditRole).toString(), QStringLiteral("1234567"));
    EXPECT_EQ(model->data(model->index(1, 0), Qt::EditRole).toString(), QStringLiteral("0.3333333333333333"));
    EXPECT_EQ(model->data(model->index(1, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(model->flags(model->index(1, 0)), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
}

TEST_F(TableModelTest, ShapesOfTheTableFollowTheRank)
{
    struct Shape
    {
        QVector<int> dims;
        int rows;
        int columns;
        bool rowHeader;
        bool columnHeader;
    };
    // Rank 0 is one cell with no headers, rank 1 is one column with row headers only, and rank 3
    // shows its first two dimensions.
    const Shape shapes[] = {
        {{}, 1, 1, false, false}, {{4}, 4, 1, true, false}, {{3, 5}, 3, 5, true, true}, {{3, 5, 2}, 3, 5, true, true}};
    for (const Shape &shape : shapes) {
        view->setDataset(makeDataset("d", shape.dims));
        QAbstractItemModel *model = table()->model();
        EXPECT_EQ(model->rowCount(), shape.rows) << "rank " << shape.dims.size();
        EXPECT_EQ(model->columnCount(), shape.columns) << "rank " << shape.dims.size();
        EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), shape.rowHeader ? QStringLiteral("1") : QString());
        EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(),
                  shape.columnHeader ? QStringLiteral("1") : QString());
    }
}

// A cell edit case: unit is set on the dataset with degC as its display unit; typed is entered at
// index 1; stored is the value expected there and commands the expected stack size.
struct SetDataRow
{
    std::string label;
    const char *unit;
    bool relative;
    bool useDisplayUnits;
    Dataset::DataType type;
    const char *typed;
    double stored;
    int commands;
};

class SetData : public ViewFixture, public testing::WithParamInterface<SetDataRow>
{
};

// Kelvin 0 shown as degC is stored as 273.15; a relative quantity converts without the offset, so
// 0 stays 0.
const SetDataRow setDataRows[] = {
    {"plain_number", "", false, true, Dataset::Float64, "2.5", 2.5, 1},
    {"same_value_pushes_nothing", "", false, true, Dataset::Float64, "1", 1, 0},
    {"kelvin_shown_in_celsius", "K", false, true, Dataset::Float64, "0", 273.15, 1},
    {"relative_kelvin_leaves_out_the_offset", "K", true, true, Dataset::Float64, "0", 0, 1},
    {"display_units_off_stores_as_typed", "K", false, false, Dataset::Float64, "0", 0, 1},
    {"text_that_is_no_number", "", false, true, Dataset::Float64, "abc", 1, 0},
    {"locale_comma_does_not_read", "", false, true, Dataset::Float64, "2,5", 1, 0},
    {"integer_dataset_refuses_a_fraction", "", false, true, Dataset::Int32, "7.9", 1, 0},
    {"integer_dataset_takes_a_whole_number", "", false, true, Dataset::Int32, "-7", -7, 1},
    {"nan_differs_from_every_value", "", false, true, Dataset::Float64, "nan", std::nan(""), 1},
};

TEST_P(SetData, PushesOneSetValuesCommandWhenTheStoredValueChanges)
{
    const SetDataRow &row = GetParam();
    Dataset *dataset = makeDataset("v", {2}, {1, 1}, row.type);
    dataset->unit = row.unit;
    dataset->displayUnit = QStringLiteral("degC");
    dataset->relativeQuantity = row.relative;
    view->setDataset(dataset);
    view->setUseDisplayUnits(row.useDisplayUnits);
    QAbstractItemModel *model = table()->model();

    // setData returns false in every row, whether or not a command is pushed; the value reaches
    // the dataset through the stack, as the undo below shows.
    EXPECT_FALSE(model->setData(model->index(1, 0), QString::fromLatin1(row.typed)));

    EXPECT_EQ(stack.count(), row.commands);
    // NaN never equals itself, so that row is checked with isnan.
    if (std::isnan(row.stored))
        EXPECT_TRUE(std::isnan(dataset->value({1})));
    else
        EXPECT_DOUBLE_EQ(dataset->value({1}), row.stored);
    EXPECT_EQ(dataset->value({0}), 1);
    // Where nothing was pushed, undo has nothing to undo and the value is still 1.
    stack.undo();
    EXPECT_EQ(dataset->value({1}), 1);
}

INSTANTIATE_TEST_SUITE_P(Cells, SetData, testing::ValuesIn(setDataRows), CaseLabel());

TEST_F(TableModelTest, DisplayUnitsConvertCellsAndHeadersWithTheirOwnConversions)
{
    Dataset *temperature = makeDataset("T", {2, 1}, {273.15, 300});
    temperature->unit = "K";
    temperature->displayUnit = "degC";
    Dataset *length = linkScale(temperature, 0, "x", {1, 2});
    length->unit = "m";
    length->displayUnit = "mm";
    view->setDataset(temperature);
    QAbstractItemModel *model = table()->model();

    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("0"));
    // Row 1's scale value of 2 m is shown as 2000 mm in both the display and the edit role.
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("2000"));
    EXPECT_EQ(model->headerData(1, Qt::Vertical, Qt::EditRole).toString(), QStringLiteral("2000"));

    view->setUseDisplayUnits(false);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("273.15"));
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
}

TEST_F(TableModelTest, HeaderEditsPushEvenUnchangedValuesUnlessTheTextIsUnchangedAndNeedAUsableScale)
{
    Dataset *map = makeDataset("map", {2, 2});
    Dataset *rows = linkScale(map, 0, "rows", {10, 20});
    rows->unit = "m";
    rows->displayUnit = "mm";
    view->setDataset(map);
    QAbstractItemModel *model = table()->model();

    // The header shows 20 m as 20000; entering that same text returns true but pushes nothing.
    EXPECT_TRUE(model->setHeaderData(1, Qt::Vertical, QStringLiteral("20000")));
    EXPECT_EQ(stack.count(), 0) << "the start text is no edit";
    // The same value in other text still pushes a command.
    EXPECT_TRUE(model->setHeaderData(1, Qt::Vertical, QStringLiteral("2e4")));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(rows->value(1), 20);

    EXPECT_TRUE(model->setHeaderData(0, Qt::Vertical, QStringLiteral("500")));
    // 500 mm is stored as 0.5 m.
    EXPECT_EQ(rows->value(0), 0.5);
    EXPECT_FALSE(model->setHeaderData(0, Qt::Vertical, QStringLiteral("x")));
    // Unreadable text and a header without a scale are refused, leaving the stack at two commands.
    EXPECT_FALSE(model->setHeaderData(0, Qt::Horizontal, QStringLiteral("1")));
    EXPECT_EQ(stack.count(), 2);

    stack.undo();
    // Undo reverts only the last edit, so row 0 returns to 10 while row 1 keeps 20.
    EXPECT_EQ(rows->value(0), 10);
}

TEST_F(TableModelTest, CellsAreTintedByTheirPlaceBetweenMinimumAndMaximum)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    view->setDataset(makeDataset("v", {4}, {0, 10, nan, 5}));
    QAbstractItemModel *model = table()->model();
    auto tint = [&](int row) { return model->data(model->index(row, 0), Qt::BackgroundRole); };
    QColor darkest = viridisColors().first();
    darkest.setAlpha(40);
    QColor brightest = viridisColors().last();
    brightest.setAlpha(40);

    // Tints have alpha 40; the minimum 0 gets the first viridis colour and the maximum 10 the
    // last.
    EXPECT_EQ(tint(0).value<QBrush>().color().rgba(), darkest.rgba());
    EXPECT_EQ(tint(1).value<QBrush>().color().rgba(), brightest.rgba());
    // NaN gets no tint and does not count toward the minimum or maximum.
    EXPECT_FALSE(tint(2).isValid());
    const QRgb middle = tint(3).value<QBrush>().color().rgba();
    EXPECT_NE(middle, darkest.rgba());
    EXPECT_NE(middle, brightest.rgba());
    EXPECT_EQ(qAlpha(middle), 40);

    view->setDataset(makeDataset("flat", {3}, {2, 2, 2}));
    // Equal values, or a single value, leave an empty range and no tint.
    EXPECT_FALSE(tint(0).isValid());
    view->setDataset(makeDataset("single", {1}, {2}));
    EXPECT_FALSE(tint(0).isValid());
}

TEST_F(TableModelTest, TheHeaderEditorOpensOnlyOverUsableScalesAndEscapeDiscards)
{
    Dataset *map = makeDataset("map", {2, 3});
    Dataset *columns = linkScale(map, 1, "columns", {1, 2, 3});
    // Float64 makes the column editor's validator accept fractions such as 2.5.
    columns->type = Dataset::Float64;
    view->setDataset(map);
    view->show();
    QHeaderView *rowHeader = table()->verticalHeader();
    QHeaderView *columnHeader = table()->horizontalHeader();
    // The header editors exist as children of the header viewports before any double click.
    auto *rowEditor = rowHeader->viewport()->findChild<QLineEdit *>();
    auto *columnEditor = columnHeader->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(rowEditor, nullptr);
    ASSERT_NE(columnEditor, nullptr);

    // Emitting the signal directly stands in for a double click; the rows have no scale, so no
    // editor opens.
    emit rowHeader->sectionDoubleClicked(1);
    EXPECT_FALSE(rowEditor->isVisible());

    emit columnHeader->sectionDoubleClicked(2);
    ASSERT_TRUE(columnEditor->isVisible());
    EXPECT_EQ(columnEditor->text(), QStringLiteral("3"));
    // The editor over a column header is as tall as one row section.
    EXPECT_EQ(columnEditor->height(), rowHeader->defaultSectionSize());
    ASSERT_NE(columnEditor->validator(), nullptr);
    QString fraction = QStringLiteral("2.5");
    int position = 0;
    EXPECT_EQ(columnEditor->validator()->validate(fraction, position), QValidator::Acceptable);
    // Escape hides the editor and pushes nothing.
    QTest::keyClick(columnEditor, Qt::Key_Escape);
    EXPECT_FALSE(columnEditor->isVisible());
    EXPECT_EQ(stack.count(), 0);

    emit columnHeader->sectionDoubleClicked(0);
    columnEditor->setText(QStringLiteral("0.5"));
    // Return commits the text as one command and writes 0.5 to the scale.
    QTest::keyClick(columnEditor, Qt::Key_Return);
    EXPECT_FALSE(columnEditor->isVisible());
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(columns->value(0), 0.5);
    view->hide();
}

TEST_F(TableModelTest, CellEditorsAcceptTheDatasetsElementType)
{
    const struct
    {
        Dataset::DataType type;
        bool takesFractions;
    } types[] = {{Dataset::Int32, false}, {Dataset::Float32, true}, {Dataset::Float64, true}};
    for (const auto &entry : types) {
        view->setDataset(makeDataset("v", {1}, {1}, entry.type));
        // createEditor returns a widget that the caller deletes at the end of each pass.
        QWidget *editor = table()->itemDelegate()->createEditor(table()->viewport(), QStyleOptionViewItem(),
                                                                table()->model()->index(0, 0));
        auto *lineEdit = qobject_cast<QLineEdit *>(editor);
        ASSERT_NE(lineEdit, nullptr);
        ASSERT_NE(lineEdit->validator(), nullptr);
        auto state = [lineEdit](QString text) {
            int position = 0;
            return lineEdit->validator()->validate(text, position);
        };
        EXPECT_EQ(state(QStringLiteral("-12")), QValidator::Acceptable) << entry.type;
        // An Int32 editor leaves 2.5 Intermediate rather than Acceptable; trailing text is
        // Intermediate for every type, not Invalid.
        EXPECT_EQ(state(QStringLiteral("2.5")), entry.takesFractions ? QValidator::Acceptable : QValidator::Intermediate)
            << entry.type;
        EXPECT_EQ(state(QStringLiteral("2.5x")), QValidator::Intermediate) << entry.type;
        delete editor;
    }
}

} // namespace
