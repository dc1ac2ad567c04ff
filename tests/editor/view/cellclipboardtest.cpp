/*
 * Exercises the table view's clipboard copy and paste by calling its copySelectionToClipboard and
 * pasteFromClipboard slots. The CellClipboard fixture builds datasets with linked scales, selects
 * cells, puts text on the system clipboard and reads it back. Copy tests check the tab-separated,
 * CRLF-joined text with and without scale headers, in display units and in the default locale's
 * decimal character. Paste tests check that values and scales are written as one undoable command
 * and that malformed or oversized text raises a message box, answered in advance by the fixture.
 * Round-trip tests copy from one dataset, paste into an identical one and compare the stored
 * bytes.
 */
#include "viewfixture.h"

#include "caselabel.h"
#include "qtprinters.h"
#include "typedvalues.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QTableView>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Adds clipboard helpers and a reusable example map to ViewFixture; the map and its two scales
// stay in the fields below so tests can change units or read values after a paste.
class CellClipboard : public ViewFixture
{
public:
    // The slot is called by name through Qt's meta-object system, so it must stay a slot or
    // Q_INVOKABLE. The bool returned by invokeMethod is ignored, so a renamed slot would only show
    // up as wrong clipboard text.
    void copy(bool withScales)
    {
        QMetaObject::invokeMethod(view.get(), "copySelectionToClipboard", Q_ARG(bool, withScales));
    }
    // The text goes onto the system clipboard before the slot runs, so the paste slot reads it
    // from there, just as with a real paste.
    void paste(const QString &text, bool withScales)
    {
        QGuiApplication::clipboard()->setText(text);
        QMetaObject::invokeMethod(view.get(), "pasteFromClipboard", Q_ARG(bool, withScales));
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    // The 2 × 3 block of the documented example: row scale 0, 0.5; column scale 1, 2, 3.
    Dataset *exampleMap()
    {
        // Values are stored row-major for dims {2, 3}: flat index row*3+column, so 4 sits at (1,
        // 0) and 6.25 at (1, 2).
        map = makeDataset("map", {2, 3}, {1.5, 2, 3, 4, 5, 6.25});
        rowScale = linkScale(map, 0, "rows", {0, 0.5});
        columnScale = linkScale(map, 1, "columns", {1, 2, 3});
        view->setDataset(map);
        return map;
    }
    // Reads every element in flat order from 0 to count-1, so each expectation below lists a whole
    // dataset row-major.
    QVector<double> values(const Dataset *dataset) const
    {
        QVector<double> all;
        for (int i = 0; i < dataset->count; ++i)
            all << dataset->value(i);
        return all;
    }

    // Left null until exampleMap() runs; tests that build their own datasets never touch these.
    Dataset *map = nullptr;
    Dataset *rowScale = nullptr;
    Dataset *columnScale = nullptr;
};

// The first line starts with a tab for the empty corner cell and then holds the column scale; each
// later line starts with its row scale value. Lines are joined by CRLF with none after the last.
const QString exampleWithScales = QStringLiteral("\t1\t2\t3\r\n0\t1.5\t2\t3\r\n0.5\t4\t5\t6.25");

TEST_F(CellClipboard, CopiesTheExampleBlockWithAndWithoutScales)
{
    exampleMap();
    // select takes first row, first column, last row, last column, so this covers the whole 2 × 3
    // block.
    select(0, 0, 1, 2);

    copy(true);
    EXPECT_EQ(clipboardText(), exampleWithScales);
    copy(false);
    EXPECT_EQ(clipboardText(), QStringLiteral("1.5\t2\t3\r\n4\t5\t6.25"));
}

TEST_F(CellClipboard, CopyingThroughTheEditActionsWritesTheSameText)
{
    exampleMap();
    select(0, 0, 1, 2);
    copyWithScalesAction.trigger();
    EXPECT_EQ(clipboardText(), exampleWithScales);
}

TEST_F(CellClipboard, ScalesFallBackToOneBasedNumbersAndFollowTheRank)
{
    Dataset *vector = makeDataset("v", {3}, {7, 8, 9});
    view->setDataset(vector);
    // With no linked scale, rows 1 and 2 are labelled 2 and 3, their one-based numbers; a vector
    // has no column header line.
    select(1, 0, 2, 0);
    copy(true);
    EXPECT_EQ(clipboardText(), QStringLiteral("2\t8\r\n3\t9"));

    // A rank-0 dataset gets no header row or label column at all, so the text is the bare value.
    view->setDataset(makeDataset("s", {}, {5}));
    selectCell(0, 0);
    copy(true);
    EXPECT_EQ(clipboardText(), QStringLiteral("5"));

    // Cell (1, 1) of an unscaled 2 × 2 matrix gets the one-based column number 2 above it and row
    // number 2 before it, hence "\t2" and "2\t4".
    view->setDataset(makeDataset("m", {2, 2}, {1, 2, 3, 4}));
    selectCell(1, 1);
    copy(true);
    EXPECT_EQ(clipboardText(), QStringLiteral("\t2\r\n2\t4"));
}

TEST_F(CellClipboard, ACopyOfAScatteredSelectionCoversItsBoundingBlock)
{
    exampleMap();
    // The two single cells are at opposite corners, so the copied block is the full 2 × 3 map,
    // including cells that were never selected.
    selectCell(0, 0);
    selectCell(1, 2);
    copy(false);
    EXPECT_EQ(clipboardText(), QStringLiteral("1.5\t2\t3\r\n4\t5\t6.25"));
}

TEST_F(CellClipboard, NothingSelectedLeavesTheClipboardAlone)
{
    exampleMap();
    // Puts a marker on the clipboard so the test can tell that an empty selection writes nothing
    // at all, not even an empty string.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    copy(true);
    EXPECT_EQ(clipboardText(), QStringLiteral("kept"));
}

TEST_F(CellClipboard, CopiedNumbersUseDisplayUnitsAndTheLocalesDecimalCharacter)
{
    exampleMap();
    // 1.5 K shows as 1.5 - 273.15 = -271.65 degC, and the row scale's 0 m is still 0 mm. The
    // column scale has no units, so its labels 1 and 2 are unchanged.
    map->unit = "K";
    map->displayUnit = "degC";
    rowScale->unit = "m";
    rowScale->displayUnit = "mm";
    view->setDataset(map);
    // The German locale uses a comma as decimal character, which is why the expected text reads
    // -271,65.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    select(0, 0, 0, 1);

    copy(true);
    EXPECT_EQ(clipboardText(), QStringLiteral("\t1\t2\r\n0\t-271,65\t-271,15"));

    // With display units off, the row scale shows its stored 0.5 m and the value its stored 4 K,
    // still with the German comma.
    view->setUseDisplayUnits(false);
    select(1, 0, 1, 0);
    copy(true);
    EXPECT_EQ(clipboardText(), QStringLiteral("\t1\r\n0,5\t4"));
}

TEST_F(CellClipboard, PastingACopyWithScalesWritesValuesAndScalesBackAsOneCommand)
{
    exampleMap();
    answerBoxesWith(QMessageBox::Ok);
    // The second line has three fields where the header has four, so the text is rejected with one
    // box and no command is pushed.
    paste(QStringLiteral("\t10\t20\t30\r\n-1\t0.25\t0.5\r\n-2\t7\t8\t9\r\n"), true);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(stack.count(), 0) << "a ragged text pastes nothing";

    paste(QStringLiteral("\t10\t20\t30\r\n-1\t0.25\t0.5\t0.75\r\n-2\t7\t8\t9\r\n"), true);
    // Values, row scale and column scale all change, yet the stack gains a single entry, so one
    // undo must restore all three datasets.
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Paste Values"));
    EXPECT_EQ(values(map), (QVector<double>{0.25, 0.5, 0.75, 7, 8, 9}));
    EXPECT_EQ(values(rowScale), (QVector<double>{-1, -2}));
    EXPECT_EQ(values(columnScale), (QVector<double>{10, 20, 30}));

    stack.undo();
    EXPECT_EQ(values(map), (QVector<double>{1.5, 2, 3, 4, 5, 6.25}));
    EXPECT_EQ(values(rowScale), (QVector<double>{0, 0.5}));
    EXPECT_EQ(values(columnScale), (QVector<double>{1, 2, 3}));

    // Pasting the copied example text back restores the original values and scales, so copy and
    // paste use the same layout.
    paste(exampleWithScales, true);
    EXPECT_EQ(values(map), (QVector<double>{1.5, 2, 3, 4, 5, 6.25}));
    EXPECT_EQ(values(rowScale), (QVector<double>{0, 0.5}));
}

TEST_F(CellClipboard, APlainPasteStartsAtTheSelectedBlocksTopLeftCell)
{
    exampleMap();
    selectCell(1, 1);
    // Cell (1, 1) has flat index 4, so -5 and -6 land at indices 4 and 5. The trailing line break
    // adds no empty line.
    paste(QStringLiteral("-5\t-6\n"), false);
    EXPECT_EQ(values(map), (QVector<double>{1.5, 2, 3, 4, -5, -6}));
}

// One rejected paste: the dataset shape, the clipboard text, whether scales are expected and the
// exact text of the warning.
struct BadPasteRow
{
    std::string label;
    QVector<int> dims;
    const char *text;
    bool withScales;
    const char *message;
};

class BadPaste : public CellClipboard, public testing::WithParamInterface<BadPasteRow>
{
};

// In the second row, trimming the final line break also drops the empty cell after "3\t", which
// leaves that line one cell short.
const BadPasteRow badPasteRows[] = {
    {"lines_of_different_lengths", {3, 3}, "1\t2\n3", false, "The data from the clipboard could not be parsed"},
    {"last_line_loses_its_empty_cell", {3, 3}, "1\t2\n3\t\n", false,
     "The data from the clipboard could not be parsed"},
    {"with_scales_one_column", {3}, "1\n2", true, "The data must have at least two columns"},
    {"with_scales_one_line_of_a_matrix", {3, 3}, "\t1\t2", true, "The data must have at least two rows"},
};

TEST_P(BadPaste, WarnsAndPastesNothing)
{
    const BadPasteRow &row = GetParam();
    // fillWithFlatIndex gives every element a distinct value, so the comparison with before would
    // show any element the paste had touched.
    Dataset *dataset = makeDataset("d", row.dims);
    fillWithFlatIndex(dataset);
    const QVector<double> before = values(dataset);
    view->setDataset(dataset);
    answerBoxesWith(QMessageBox::Ok);

    paste(QString::fromLatin1(row.text), row.withScales);

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Cannot Paste"));
    EXPECT_EQ(boxes[0].text, QString::fromLatin1(row.message));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(values(dataset), before);
}

INSTANTIATE_TEST_SUITE_P(Texts, BadPaste, testing::ValuesIn(badPasteRows), CaseLabel());

// Three lines starting at row 8 of a 10-row dataset would need row 10, so the view asks before
// pasting.
TEST_F(CellClipboard, DataBeyondTheDatasetAsksAndYesPastesWhatFits)
{
    Dataset *square = makeDataset("square", {10, 10});
    view->setDataset(square);
    const QString text = QStringLiteral("1\t2\n3\t4\n5\t6");

    answerBoxesWith(QMessageBox::No);
    selectCell(8, 0);
    paste(text, false);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Data exceeds dataset size"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("The pasted data exceeds the size of the dataset. Paste anyway?"));
    EXPECT_EQ(stack.count(), 0);

    boxes.clear();
    // The selection from the first attempt is still (8, 0), so the second paste starts at the same
    // cell; its expected values below are in row, column order.
    answerBoxesWith(QMessageBox::Yes);
    paste(text, false);
    EXPECT_EQ(boxes.size(), 1);
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(square->value({8, 0}), 1);
    EXPECT_EQ(square->value({9, 1}), 4);
    EXPECT_EQ(square->value({7, 0}), 0);
}

TEST_F(CellClipboard, AScalarTakesTheFirstNumberOnly)
{
    Dataset *scalar = makeDataset("s", {}, {1});
    view->setDataset(scalar);
    answerBoxesWith(QMessageBox::Yes);
    // The one box is the size question, answered Yes; a scalar keeps only the first number, and 43
    // is dropped.
    paste(QStringLiteral("42\n43"), false);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(scalar->value(0), 42);
}

TEST_F(CellClipboard, CellsThatAreNoNumbersPasteAsZero)
{
    exampleMap();
    answerBoxesWith(QMessageBox::Ok);
    // "1;2;3" and "x" are both no numbers, so indices 0 and 1 become 0 while the rest of the map
    // keeps its values.
    paste(QStringLiteral("1;2;3\tx\t"), false);
    // The trailing tab is trimmed, so two cells land.
    EXPECT_EQ(values(map), (QVector<double>{0, 0, 3, 4, 5, 6.25}));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Cells Pasted as 0"));
}

// One paste into a four-element column: locale and element type, the text, the values expected
// afterwards and the box title and text.
struct PasteBoxRow
{
    std::string label;
    QLocale::Language language;
    Dataset::DataType type;
    const char *text;
    QVector<double> values;
    const char *title;
    const char *message; // null: no box
};

// googletest prints parameter values in failure messages; printing only the label keeps a failed
// case's output to its name.
void PrintTo(const PasteBoxRow &row, std::ostream *out)
{
    *out << row.label;
}

class PasteBox : public CellClipboard, public testing::WithParamInterface<PasteBoxRow>
{
};

// Each warning names at most three cells with their one-based line and cell, then counts the rest.
// When more than one kind of change happens, one box titled "Values Changed" lists one line per
// kind.
const PasteBoxRow pasteBoxRows[] = {
    {"words_empty_cells_and_overflow_are_named", QLocale::C, Dataset::Float64, "1.5\nabc\n\n1e400", {1.5, 0, 0, 0},
     "Cells Pasted as 0",
     "3 pasted cells were no numbers and were pasted as 0: \"abc\" (line 2, cell 1), \"\" (line 3, cell 1), "
     "\"1e400\" (line 4, cell 1)."},
    {"a_group_separator_is_no_number", QLocale::English, Dataset::Float64, "1,000\n2\n3\n4", {0, 2, 3, 4},
     "Cells Pasted as 0", "1 pasted cell was no number and was pasted as 0: \"1,000\" (line 1, cell 1)."},
    {"a_point_is_a_group_separator_where_the_comma_is_decimal", QLocale::German, Dataset::Float64,
     "1.000\n1,000\n2,5\n-0,25", {0, 1, 2.5, -0.25}, "Cells Pasted as 0",
     "1 pasted cell was no number and was pasted as 0: \"1.000\" (line 1, cell 1)."},
    {"beyond_three_the_rest_is_counted", QLocale::C, Dataset::Float64, "a\nb\nc\nd", {0, 0, 0, 0},
     "Cells Pasted as 0",
     "4 pasted cells were no numbers and were pasted as 0: \"a\" (line 1, cell 1), \"b\" (line 2, cell 1), "
     "\"c\" (line 3, cell 1) and 1 more."},
    {"int32_fractions_and_words_share_one_box", QLocale::C, Dataset::Int32, "2.5\nx\n-3.5\n4", {2, 0, -3, 4},
     "Values Changed",
     "1 pasted cell was no number and was pasted as 0: \"x\" (line 2, cell 1).\n"
     "2 pasted values had a fraction and were truncated to whole numbers."},
    {"float32_keeps_inf_or_0_for_what_it_cannot_hold", QLocale::C, Dataset::Float32, "1e39\n1e-310\n2\n-1e39",
     {HUGE_VAL, 0, 2, -HUGE_VAL}, "Values Out of Range",
     "3 pasted values lie beyond what the elements can hold and were stored as others: \"1e39\" (line 1, cell 1) "
     "as inf, \"1e-310\" (line 2, cell 1) as 0, \"-1e39\" (line 4, cell 1) as -inf."},
    {"int32_keeps_its_smallest_value_for_what_it_cannot_hold", QLocale::C, Dataset::Int32, "3e9\nnan\n5\n-inf",
     {-2147483648.0, -2147483648.0, 5, -2147483648.0}, "Values Out of Range",
     "3 pasted values lie beyond what the elements can hold and were stored as others: \"3e9\" (line 1, cell 1) "
     "as -2147483648, \"nan\" (line 2, cell 1) as -2147483648, \"-inf\" (line 4, cell 1) as -2147483648."},
    {"every_kind_of_change_in_one_box", QLocale::C, Dataset::Int32, "2.5\nx\n3e9\n-2147483648",
     {2, 0, -2147483648.0, -2147483648.0}, "Values Changed",
     "1 pasted cell was no number and was pasted as 0: \"x\" (line 2, cell 1).\n"
     "1 pasted value had a fraction and was truncated to a whole number.\n"
     "1 pasted value lies beyond what the elements can hold and was stored as another: \"3e9\" (line 3, cell 1) "
     "as -2147483648."},
    {"signs_exponents_and_non_finite_words_are_numbers", QLocale::C, Dataset::Float64, "+2\n-3e-1\n inf \n-INF",
     {2, -0.3, HUGE_VAL, -HUGE_VAL}, "", nullptr},
};

TEST_P(PasteBox, SaysWhichCellsDoNotHoldTheirText)
{
    const PasteBoxRow &row = GetParam();
    QLocale::setDefault(QLocale(row.language));
    // Every element starts at 9, so a value of 0 afterwards can only come from the paste.
    Dataset *column = makeDataset("column", {4}, {9, 9, 9, 9}, row.type);
    view->setDataset(column);
    answerBoxesWith(QMessageBox::Ok);

    paste(QString::fromLatin1(row.text), false);

    EXPECT_EQ(values(column), row.values);
    if (!row.message) {
        EXPECT_TRUE(boxes.isEmpty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, QString::fromLatin1(row.title));
    EXPECT_EQ(boxes[0].text, QString::fromLatin1(row.message));
}

INSTANTIATE_TEST_SUITE_P(Texts, PasteBox, testing::ValuesIn(pasteBoxRows), CaseLabel());

// With nothing selected the paste starts at (0, 0); the final CRLF must not add a third line,
// which would push a second command or a size question.
TEST_F(CellClipboard, ATrailingLineBreakPastesAsWithoutIt)
{
    exampleMap();
    paste(QStringLiteral("7\t8\r\n9\t10\r\n"), false);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(values(map), (QVector<double>{7, 8, 3, 9, 10, 6.25}));
}

TEST_F(CellClipboard, AnEmptyClipboardPastesNothing)
{
    exampleMap();
    // Text that is only whitespace and a line break counts as empty, so no command is pushed and
    // no box is shown.
    paste(QStringLiteral(" \r\n"), false);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(values(map), (QVector<double>{1.5, 2, 3, 4, 5, 6.25}));
}

TEST_F(CellClipboard, PastedNumbersConvertBackOnlyWhileDisplayUnitsAreOn)
{
    Dataset *temperature = makeDataset("T", {2}, {0, 0});
    temperature->unit = "K";
    temperature->displayUnit = "degC";
    Dataset *position = linkScale(temperature, 0, "x", {0, 0});
    position->unit = "m";
    position->displayUnit = "mm";
    view->setDataset(temperature);

    // For a vector with a scale, the first column is the scale and the second the value. 1000 mm
    // becomes 1 m, and 0 and 100 degC become 273.15 and 373.15 K.
    paste(QStringLiteral("1000\t0\n2000\t100"), true);
    EXPECT_EQ(values(temperature), (QVector<double>{273.15, 373.15}));
    EXPECT_EQ(values(position), (QVector<double>{1, 2}));

    // With display units off, the same text is stored as written, so the numbers stay in metres
    // and kelvin unchanged.
    view->setUseDisplayUnits(false);
    paste(QStringLiteral("1000\t0\n2000\t100"), true);
    EXPECT_EQ(values(temperature), (QVector<double>{0, 100}));
    EXPECT_EQ(values(position), (QVector<double>{1000, 2000}));
}

TEST_F(CellClipboard, ColumnLabelsWithoutAUsableColumnScaleAreDropped)
{
    Dataset *grid = makeDataset("grid", {2, 2});
    Dataset *rows = linkScale(grid, 0, "rows", {0, 0});
    view->setDataset(grid);
    // The header line is still needed to make the shape right, but with no column scale its 5 and
    // 6 are thrown away; only the row labels and values are stored.
    paste(QStringLiteral("  \t5\t6\n1\t7\t8\n2\t9\t10"), true);
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(values(grid), (QVector<double>{7, 8, 9, 10}));
    EXPECT_EQ(values(rows), (QVector<double>{1, 2}));
}

TEST_F(CellClipboard, AnEmptyThirdDimensionIsNeverWritten)
{
    // A zero-length third dimension gives the cube no elements, so any paste has nowhere to write.
    Dataset *cube = makeDataset("cube", {2, 2, 0});
    view->setDataset(cube);
    answerBoxesWith(QMessageBox::Yes);
    paste(QStringLiteral("1\t2"), false);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(cube->count, 0);
    // Undo is called whether or not the paste pushed a command; the test only checks that count
    // stays 0.
    stack.undo();

    selectCell(0, 0);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // The selected cell of a cube with no elements yields no text, so the marker stays on the
    // clipboard.
    copy(false);
    EXPECT_EQ(clipboardText(), QStringLiteral("kept"));
}

TEST_F(CellClipboard, ACopyPastesBackAsTheSameBitsInEveryElementTypeAndDecimalCharacter)
{
    // Each type is tested under both a point and a comma decimal character, so formatting and
    // parsing must agree in either locale.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (Dataset::DataType type : {Dataset::Float64, Dataset::Float32, Dataset::Int32}) {
            QVector<double> copied;
            for (const TypedValue &row : typedValues()) {
                if (row.type == type)
                    copied << row.value;
            }
            // Source and target have the same length and type, so a plain paste from (0, 0) fills
            // the target exactly, with no size question.
            Dataset *source = makeDataset("source", {copied.size()}, {}, type);
            Dataset *target = makeDataset("target", {copied.size()}, {}, type);
            for (int i = 0; i < copied.size(); ++i)
                source->storeValue({i}, copied[i]);
            view->setDataset(source);
            select(0, 0, copied.size() - 1, 0);
            copy(false);
            view->setDataset(target);
            paste(clipboardText(), false);

            // Bits are compared rather than using ==, which treats -0.0 and 0 as equal and a NaN
            // as unequal to itself.
            for (int i = 0; i < copied.size(); ++i)
                EXPECT_TRUE(sameBits(target->value(i), copied[i]))
                    << locale.name().toStdString() << " type " << type << " element " << i << " of "
                    << clipboardText().toStdString();
        }
    }
}

// The stored bytes of element i, in hex.
std::string elementText(const Dataset *dataset, int i)
{
    // Hex of the raw element bytes tells -0.0 from 0 and one NaN from another, and shows the bytes
    // themselves when an expectation fails.
    return QByteArray(dataset->elementBytes({i}), dataset->elementSize()).toHex().toStdString();
}

// Values a conversion is likely to move by an ulp, beside the hard ones.
QVector<double> roundTripValues(Dataset::DataType type)
{
    QVector<double> values;
    for (const TypedValue &row : typedValues()) {
        if (row.type == type)
            values << row.value;
    }
    // A fixed seed gives the same 200 values on every run, so a failing element can be reproduced
    // by its index.
    std::mt19937_64 random(35);
    for (int i = 0; i < 200; ++i) {
        switch (type) {
        case Dataset::Float64:
            // A fraction below 1 in size times 2 to an exponent as low as -1070 reaches subnormal
            // doubles, and the highest exponent stays below overflow.
            values << std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                                 std::uniform_int_distribution<int>(-1070, 1020)(random));
            break;
        case Dataset::Float32:
            // The same scheme for float: exponents down to -148 reach float subnormals and 2^127
            // stays finite, so every value fits a Float32 element.
            values << double(std::ldexp(std::uniform_real_distribution<float>(-1, 1)(random),
                                        std::uniform_int_distribution<int>(-148, 127)(random)));
            break;
        case Dataset::Int32:
            // Draws across the full qint32 range, including values whose decimal text has ten
            // digits.
            values << double(std::uniform_int_distribution<qint32>(std::numeric_limits<qint32>::min(),
                                                                   std::numeric_limits<qint32>::max())(random));
            break;
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Whole numbers for Int32; the other types also get values with no exact binary form, a
    // negative zero, a NaN and both infinities.
    if (type == Dataset::Int32)
        values << 0 << 1 << -1 << 7 << 1000;
    else
        values << 0.1 << 2.7 << -0.0 << nan << infinity << -infinity;
    // These are added only to Float64: the rest of the list already holds only what each element
    // type can store.
    if (type == Dataset::Float64)
        values << 1e-310 << 3e9 << std::numeric_limits<double>::max() << -std::numeric_limits<double>::max();
    return values;
}

// One unit pair per element type. An empty unit and display unit means no conversion, which is the
// baseline for the converted rows.
struct UnitRoundTripRow
{
    std::string label;
    Dataset::DataType type;
    const char *unit;
    const char *displayUnit;
};

void PrintTo(const UnitRoundTripRow &row, std::ostream *out)
{
    *out << row.label;
}

class UnitRoundTrip : public CellClipboard, public testing::WithParamInterface<UnitRoundTripRow>
{
};

const UnitRoundTripRow unitRoundTripRows[] = {
    {"float64", Dataset::Float64, "", ""},
    {"float64_rad_shown_as_deg", Dataset::Float64, "rad", "deg"},
    {"float64_m_shown_as_mm", Dataset::Float64, "m", "mm"},
    {"float64_rad_per_s_shown_as_rpm", Dataset::Float64, "rad/s", "rpm"},
    {"float32", Dataset::Float32, "", ""},
    {"float32_rad_shown_as_deg", Dataset::Float32, "rad", "deg"},
    {"float32_m_shown_as_mm", Dataset::Float32, "m", "mm"},
    {"float32_pa_shown_as_psi", Dataset::Float32, "Pa", "psi"},
    {"int32", Dataset::Int32, "", ""},
    {"int32_rad_shown_as_deg", Dataset::Int32, "rad", "deg"},
    {"int32_m_shown_as_mm", Dataset::Int32, "m", "mm"},
    {"int32_rad_per_s_shown_as_rpm", Dataset::Int32, "rad/s", "rpm"},
    {"int32_k_shown_as_degc", Dataset::Int32, "K", "degC"},
    {"int32_pa_shown_as_psi", Dataset::Int32, "Pa", "psi"},
};

TEST_P(UnitRoundTrip, ACopyPastedIntoADatasetOfTheSameTypeAndUnitsStoresTheSameBits)
{
    const UnitRoundTripRow &row = GetParam();
    const QVector<double> copied = roundTripValues(row.type);
    Dataset *source = makeDataset("source", {copied.size()}, {}, row.type);
    // The target gets the same units as the source, so the display-unit conversion is undone on
    // paste.
    Dataset *target = makeDataset("target", {copied.size()}, {}, row.type);
    for (Dataset *dataset : {source, target}) {
        dataset->unit = QString::fromLatin1(row.unit);
        dataset->displayUnit = QString::fromLatin1(row.displayUnit);
    }
    for (int i = 0; i < copied.size(); ++i) {
        source->storeValue({i}, copied[i]);
        // Every target element starts at 1, so an element the paste skipped would differ from the
        // source's bytes.
        target->storeValue({i}, 1);
    }
    answerBoxesWith(QMessageBox::Ok);

    view->setDataset(source);
    select(0, 0, copied.size() - 1, 0);
    copy(false);
    view->setDataset(target);
    paste(clipboardText(), false);

    // Splitting on CRLF must give one text per element, so a column copy has no trailing line
    // break.
    const QStringList texts = clipboardText().split(QStringLiteral("\r\n"));
    ASSERT_EQ(texts.size(), copied.size());
    for (int i = 0; i < copied.size(); ++i)
        EXPECT_EQ(elementText(target, i), elementText(source, i))
            << "element " << i << " copied as " << texts[i].toStdString();
    // A converted value that parsed back one ulp off would still match here only if no box named
    // it as changed, so no box is allowed.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Units, UnitRoundTrip, testing::ValuesIn(unitRoundTripRows), CaseLabel());

// Both scales are copied in display units, a Float64 row scale in degrees and an Int32 column
// scale in rpm, and must come back bit for bit. The grid values carry no units.
TEST_F(CellClipboard, ScalesCopiedInDisplayUnitsPasteBackAsTheSameBits)
{
    const QVector<double> angles = roundTripValues(Dataset::Float64);
    const QVector<double> lengths = roundTripValues(Dataset::Int32);
    const int rows = angles.size();
    const int columns = lengths.size();
    // Builds a grid whose scales start at 1 and whose data is its flat index, so source and target
    // start with the same data.
    auto makeMap = [&](const QString &name) {
        Dataset *grid = makeDataset(name, {rows, columns});
        fillWithFlatIndex(grid);
        Dataset *rowScale = makeDataset(name + "_rows", {rows});
        rowScale->unit = "rad";
        rowScale->displayUnit = "deg";
        Dataset *columnScale = makeDataset(name + "_columns", {columns}, {}, Dataset::Int32);
        columnScale->unit = "rad/s";
        columnScale->displayUnit = "rpm";
        for (Dataset *scale : {rowScale, columnScale})
            scale->isScale = true;
        // Linking needs both the isScale flag and the grid's scales entry in dimension order: row
        // scale first, column scale second.
        grid->scales = {rowScale, columnScale};
        for (int i = 0; i < rows; ++i)
            rowScale->storeValue({i}, 1);
        for (int i = 0; i < columns; ++i)
            columnScale->storeValue({i}, 1);
        return grid;
    };
    Dataset *source = makeMap("source");
    for (int i = 0; i < rows; ++i)
        source->scales[0]->storeValue({i}, angles[i]);
    for (int i = 0; i < columns; ++i)
        source->scales[1]->storeValue({i}, lengths[i]);
    Dataset *target = makeMap("target");
    answerBoxesWith(QMessageBox::Ok);

    view->setDataset(source);
    select(0, 0, rows - 1, columns - 1);
    copy(true);
    view->setDataset(target);
    paste(clipboardText(), true);

    for (int dimension : {0, 1}) {
        const Dataset *copied = source->scales[dimension];
        const Dataset *pasted = target->scales[dimension];
        for (int i = 0; i < copied->count; ++i)
            EXPECT_EQ(elementText(pasted, i), elementText(copied, i))
                << "dimension " << dimension << " element " << i;
    }
    // The data is compared whole; it was the same flat index in both grids before the paste, so
    // the paste must leave it unchanged.
    EXPECT_EQ(target->data, source->data);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
}

// One paste into an Int32 dataset with an Int32 scale: whether scale labels are included, the
// expected values and scale values and the count message.
struct TruncatingPasteRow
{
    std::string label;
    bool withScales;
    const char *text;
    QVector<double> values;
    QVector<double> scaleValues;
    const char *message;
};

class TruncatingPaste : public CellClipboard, public testing::WithParamInterface<TruncatingPasteRow>
{
};

// Fractions are cut toward zero, so -4.9 becomes -4. In the third row the scale's 0.5 and 3.75 and
// the value 2.25 make three truncations.
const TruncatingPasteRow truncatingPasteRows[] = {
    {"fractions_of_both_signs", false, "2.7\n-4.9\n3\n0.5", {2, -4, 3, 0}, {0, 0, 0, 0},
     "3 pasted values had a fraction and were truncated to whole numbers."},
    {"one_fraction", false, "1\n2.5\n3\n4", {1, 2, 3, 4}, {0, 0, 0, 0},
     "1 pasted value had a fraction and was truncated to a whole number."},
    {"scale_values_count_too", true, "0.5\t1\n1\t2.25\n2\t3\n3.75\t4", {1, 2, 3, 4}, {0, 1, 2, 3},
     "3 pasted values had a fraction and were truncated to whole numbers."},
};

TEST_P(TruncatingPaste, IntoInt32SaysHowManyCellsWereTruncated)
{
    const TruncatingPasteRow &row = GetParam();
    Dataset *counts = makeDataset("counts", {4}, {}, Dataset::Int32);
    Dataset *positions = makeDataset("positions", {4}, {}, Dataset::Int32);
    positions->isScale = true;
    // The scale is put into dimension 0's slot, so a paste with scales writes the first column
    // into positions.
    counts->scales[0] = positions;
    view->setDataset(counts);
    answerBoxesWith(QMessageBox::Ok);

    paste(QString::fromLatin1(row.text), row.withScales);

    EXPECT_EQ(values(counts), row.values);
    EXPECT_EQ(values(positions), row.scaleValues);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Values Truncated"));
    EXPECT_EQ(boxes[0].text, QString::fromLatin1(row.message));

    // Whole numbers, including both Int32 limits, are stored exactly and raise no further box, so
    // the count stays at the one from the first paste.
    paste(QStringLiteral("1\n-2\n2147483647\n-2147483648"), false);
    EXPECT_EQ(values(counts), (QVector<double>{1, -2, 2147483647, -2147483648.0}));
    EXPECT_EQ(boxes.size(), 1) << "whole numbers say nothing";
}

INSTANTIATE_TEST_SUITE_P(Texts, TruncatingPaste, testing::ValuesIn(truncatingPasteRows), CaseLabel());

TEST_F(CellClipboard, Int32InDisplayUnitsCountsOnlyRealFractions)
{
    Dataset *lengths = makeDataset("lengths", {6}, {}, Dataset::Int32);
    lengths->unit = "rad";
    lengths->displayUnit = "deg";
    view->setDataset(lengths);
    answerBoxesWith(QMessageBox::Ok);

    // 11, -177 and 13 rad as their double display texts, which divide back a
    // little beside the whole number; then 2.5 rad, 2.7 rad, and 1 deg.
    paste(QStringLiteral("630.2535746439055\n-10141.35297381557\n744.8451336700703\n"
                         "143.2394487827058\n154.6986046853223\n1"),
          false);

    // 1 deg is about 0.017 rad and truncates to 0, so it counts along with 2.5 and 2.7 rad. The
    // three display texts that only miss a whole number by rounding do not count.
    EXPECT_EQ(values(lengths), (QVector<double>{11, -177, 13, 2, 2, 0}));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("3 pasted values had a fraction and were truncated to whole numbers."));
}

} // namespace
