/*
 * Tests that the dataset view's in-place editors store what a typed text means for the element
 * type and units, refuse what the type cannot hold, and push undo commands only for real changes.
 * This covers both a table cell's line edit and the row header's line edit of a scale.
 * ValueEditors extends ViewFixture: it shows the view, opens either editor and drives it with key
 * clicks, then flushes posted events. The parameterised suites take their rows from typedValues,
 * refusedRows, hardValueRows and sameReadingRows, each labelled by CaseLabel. Each test then reads
 * back the editor's visibility, text and tooltip, the stored element and the undo stack.
 */
#include "viewfixture.h"

#include "caselabel.h"
#include "hardvaluerows.h"
#include "qtprinters.h"
#include "typedvalues.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include <cmath>

namespace {

class ValueEditors : public ViewFixture
{
public:
    // Shown at construction so that the editors' visibility and keyboard focus, which the tests
    // check, belong to a real window.
    ValueEditors() { view->show(); }

    // Makes the row's column-0 cell current and asks the table to edit it. Returns the cell's
    // index widget as a QLineEdit, or null when no editor opened or the widget is not a line edit.
    QLineEdit *openCellEditor(int row)
    {
        const QModelIndex index = table()->model()->index(row, 0);
        table()->setCurrentIndex(index);
        table()->edit(index);
        return qobject_cast<QLineEdit *>(table()->indexWidget(index));
    }
    // A cell editor counts as open while the table has an index widget at that cell, so closing it
    // must remove the widget.
    bool cellEditorIsOpen(int row) const { return table()->indexWidget(table()->model()->index(row, 0)) != nullptr; }
    // Only finds the header's line edit among the vertical header viewport's children and never
    // opens it, so callers emit sectionDoubleClicked first.
    QLineEdit *rowHeaderEditor() const { return table()->verticalHeader()->viewport()->findChild<QLineEdit *>(); }

    // The table commits through a queued call; afterwards the editor is closed or refused the text.
    static void press(QLineEdit *editor, Qt::Key key)
    {
        QTest::keyClick(editor, key);
        // Without this flush, the checks after a key press would see the editor, stack and dataset
        // as they were before the commit.
        QCoreApplication::sendPostedEvents();
    }
    static void typeOver(QLineEdit *editor, const QString &text)
    {
        // Selecting everything first makes the typed text replace the editor's contents instead of
        // being inserted into them.
        editor->selectAll();
        QTest::keyClicks(editor, text);
    }

    // A column of two elements of the row's type and unit "rad", shown in "deg".
    Dataset *angles(const TypedValue &row, bool useDisplayUnits)
    {
        // Element 0 takes the row's value and element 1 takes 7, so there is a second cell to copy
        // into.
        Dataset *dataset = makeDataset("angle", {2}, {row.value, 7}, row.type);
        dataset->unit = "rad";
        dataset->displayUnit = "deg";
        view->setDataset(dataset);
        // This flag decides whether the editors show and read the value in rad or in deg.
        view->setUseDisplayUnits(useDisplayUnits);
        return dataset;
    }
};

// Parameterised over typedValues: each row gives a value and the element type it is stored in.
class UnchangedText : public ValueEditors, public testing::WithParamInterface<TypedValue>
{
};

// Return on an editor whose text was not touched must close it, push nothing and leave element 0
// with exactly the bits it had, with display units both off and on.
TEST_P(UnchangedText, ClosesTheCellEditorWithoutACommand)
{
    for (bool useDisplayUnits : {false, true}) {
        // Each pass builds a new dataset, but the stack is shared, so the count stays 0 only if
        // neither pass pushed.
        Dataset *dataset = angles(GetParam(), useDisplayUnits);
        const double before = dataset->value(0);

        QLineEdit *editor = openCellEditor(0);
        ASSERT_NE(editor, nullptr);
        press(editor, Qt::Key_Return);

        EXPECT_FALSE(cellEditorIsOpen(0));
        EXPECT_EQ(stack.count(), 0) << "display units " << useDisplayUnits;
        EXPECT_TRUE(sameBits(dataset->value(0), before)) << dataset->value(0) << " display units " << useDisplayUnits;
    }
}

// Same check for the row header editor: a 2 by 1 map whose first dimension's scale holds the row's
// value in rad, shown in deg.
TEST_P(UnchangedText, ClosesTheHeaderEditorWithoutACommand)
{
    for (bool useDisplayUnits : {false, true}) {
        Dataset *map = makeDataset("map", {2, 1});
        Dataset *rows = makeDataset("rows", {2}, {GetParam().value, 7}, GetParam().type);
        rows->isScale = true;
        rows->unit = "rad";
        rows->displayUnit = "deg";
        map->scales[0] = rows;
        view->setDataset(map);
        view->setUseDisplayUnits(useDisplayUnits);
        const double before = rows->value(0);

        // Emitting the signal opens the header editor as a user's double-click on section 0 would,
        // without mouse events.
        emit table()->verticalHeader()->sectionDoubleClicked(0);
        QLineEdit *editor = rowHeaderEditor();
        ASSERT_TRUE(editor->isVisible());
        press(editor, Qt::Key_Return);

        // The header editor is hidden, not deleted, when it closes, so the same pointer can be
        // asked whether it is visible.
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(stack.count(), 0) << "display units " << useDisplayUnits;
        EXPECT_TRUE(sameBits(rows->value(0), before)) << rows->value(0) << " display units " << useDisplayUnits;
    }
}

// Writing cell 0's edit-role text into cell 1 through the model must give cell 1 the very bits of
// cell 0, in either unit mode, so the text an editor starts from loses nothing.
TEST_P(UnchangedText, TypedIntoAnotherCellStoresTheSameBits)
{
    for (bool useDisplayUnits : {false, true}) {
        Dataset *dataset = angles(GetParam(), useDisplayUnits);
        QAbstractItemModel *model = table()->model();

        model->setData(model->index(1, 0), model->data(model->index(0, 0), Qt::EditRole));

        EXPECT_TRUE(sameBits(dataset->value(1), dataset->value(0)))
            << model->data(model->index(0, 0), Qt::EditRole).toString().toStdString() << " display units "
            << useDisplayUnits;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, UnchangedText, testing::ValuesIn(typedValues()), CaseLabel());

// A text that an Int32 editor must refuse, with the name its test case is labelled by.
struct RefusedRow
{
    std::string label;
    const char *typed;
};

// None of these is a whole number an Int32 can hold. Some have a fraction, one has an exponent
// that leaves one, and one has a group separator. "3000000000" lies above 2147483647, and "ten" is
// a word.
const RefusedRow refusedRows[] = {
    {"fraction", "2.7"},
    {"negative_fraction", "-4.9"},
    {"exponent_leaving_a_fraction", "25e-1"},
    {"below_one", "0.5"},
    {"group_separator", "1,000"},
    {"beyond_the_range", "3000000000"},
    {"word", "ten"},
};

class IntegerEditor : public ValueEditors, public testing::WithParamInterface<RefusedRow>
{
};

// A refused text stays in the open editor as typed, and its tooltip names the text and says "whole
// number". Nothing is pushed and the element keeps 1. The same editor then takes "-42", closes and
// pushes one command.
TEST_P(IntegerEditor, KeepsATextThatIsNoIntegerAndSaysWhy)
{
    const QString typed = QString::fromLatin1(GetParam().typed);
    Dataset *dataset = makeDataset("count", {2}, {1, 1}, Dataset::Int32);
    view->setDataset(dataset);

    QLineEdit *editor = openCellEditor(1);
    ASSERT_NE(editor, nullptr);
    typeOver(editor, typed);
    press(editor, Qt::Key_Return);

    ASSERT_TRUE(cellEditorIsOpen(1));
    EXPECT_EQ(editor->text(), typed);
    EXPECT_TRUE(editor->toolTip().contains(typed)) << editor->toolTip().toStdString();
    EXPECT_TRUE(editor->toolTip().contains(QStringLiteral("whole number"))) << editor->toolTip().toStdString();
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(dataset->value(1), 1);

    typeOver(editor, QStringLiteral("-42"));
    press(editor, Qt::Key_Return);
    EXPECT_FALSE(cellEditorIsOpen(1));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(dataset->value(1), -42);
}

// Same refusal for the header editor of an Int32 row scale holding 1 and 2. Row 1's header is
// edited and then takes 5.
TEST_P(IntegerEditor, OfAScaleKeepsATextThatIsNoIntegerAndSaysWhy)
{
    const QString typed = QString::fromLatin1(GetParam().typed);
    Dataset *map = makeDataset("map", {2, 1});
    Dataset *rows = makeDataset("rows", {2}, {1, 2}, Dataset::Int32);
    rows->isScale = true;
    map->scales[0] = rows;
    view->setDataset(map);

    emit table()->verticalHeader()->sectionDoubleClicked(1);
    QLineEdit *editor = rowHeaderEditor();
    typeOver(editor, typed);
    press(editor, Qt::Key_Return);

    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), typed);
    EXPECT_TRUE(editor->toolTip().contains(typed)) << editor->toolTip().toStdString();
    EXPECT_EQ(stack.count(), 0);

    typeOver(editor, QStringLiteral("5"));
    press(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(rows->value(1), 5);
}

INSTANTIATE_TEST_SUITE_P(Texts, IntegerEditor, testing::ValuesIn(refusedRows), CaseLabel());

// In an Int32 element stored in m and shown in mm, 1500 mm is 1.5 m, which is not whole, so it is
// refused with a tooltip naming "1.5 m". 2000.0 mm is 2 m and is stored as 2, despite the point in
// the text.
TEST_F(ValueEditors, AnIntegerEditorInDisplayUnitsTakesTextsWhoseStoredValueIsWhole)
{
    Dataset *dataset = makeDataset("length", {1}, {1}, Dataset::Int32);
    dataset->unit = "m";
    dataset->displayUnit = "mm";
    view->setDataset(dataset);

    QLineEdit *editor = openCellEditor(0);
    ASSERT_NE(editor, nullptr);
    typeOver(editor, QStringLiteral("1500"));
    press(editor, Qt::Key_Return);
    ASSERT_TRUE(cellEditorIsOpen(0));
    EXPECT_TRUE(editor->toolTip().contains(QStringLiteral("1.5 m"))) << editor->toolTip().toStdString();
    EXPECT_EQ(stack.count(), 0);

    typeOver(editor, QStringLiteral("2000.0"));
    press(editor, Qt::Key_Return);
    EXPECT_FALSE(cellEditorIsOpen(0));
    EXPECT_EQ(dataset->value(0), 2);
}

} // namespace

namespace {

// Parameterised over hardValueRows. Each row gives a type, a starting value, a typed text and
// whether it is typed in mm; expectEditOutcome judges what the edit left behind.
class HardValues : public ValueEditors, public testing::WithParamInterface<HardValueRow>
{
public:
    // Two elements of the row's type in "m", shown in "mm" when the row types millimetres.
    Dataset *lengths(const QString &name)
    {
        const HardValueRow &row = GetParam();
        // Element 1 holds 7, as in angles, so only element 0 is edited.
        Dataset *dataset = makeDataset(name, {2}, {row.before, 7}, row.type);
        dataset->unit = "m";
        if (row.inMillimetres)
            dataset->displayUnit = "mm";
        return dataset;
    }
};

TEST_P(HardValues, InACellAreStoredOrRefusedAsTheTypeCanHoldThem)
{
    Dataset *dataset = lengths("length");
    view->setDataset(dataset);

    // QPointer becomes null if the editor is deleted on commit, so the outcome check can tell a
    // deleted editor from one still open.
    QPointer<QLineEdit> editor = openCellEditor(0);
    ASSERT_TRUE(editor);
    typeOver(editor, QString::fromLatin1(GetParam().typed));
    press(editor, Qt::Key_Return);

    // The editor's state, the stored element and the stack count are all read after the queued
    // commit has run, and passed with the row to be compared with its expected outcome.
    expectEditOutcome(GetParam(), editor, cellEditorIsOpen(0), dataset->value(0), stack.count());
}

TEST_P(HardValues, InAHeaderAreStoredOrRefusedAsTheScaleCanHoldThem)
{
    Dataset *map = makeDataset("map", {2, 1});
    Dataset *rows = lengths("rows");
    rows->isScale = true;
    map->scales[0] = rows;
    view->setDataset(map);

    emit table()->verticalHeader()->sectionDoubleClicked(0);
    // Held in a QPointer for the same reason as the cell editor.
    QPointer<QLineEdit> editor = rowHeaderEditor();
    ASSERT_TRUE(editor && editor->isVisible());
    typeOver(editor, QString::fromLatin1(GetParam().typed));
    press(editor, Qt::Key_Return);

    // A header edit is a step of its own even when it leaves the value as it was.
    expectEditOutcome(GetParam(), editor, editor->isVisible(), rows->value(0), stack.count(), PushRule::ForEveryNewText);
}

INSTANTIATE_TEST_SUITE_P(Texts, HardValues, testing::ValuesIn(hardValueRows()), CaseLabel());

// The window's Edit > Undo reaches the keys only when no editor holds them.
TEST_F(ValueEditors, AFinishedHeaderEditLeavesCtrlZToTheWindow)
{
    // An Undo action with the standard shortcut, added to the view and wired to the fixture's
    // stack, plays the part of the window's Edit > Undo.
    QAction undo;
    undo.setShortcut(QKeySequence::Undo);
    QObject::connect(&undo, &QAction::triggered, &stack, &QUndoStack::undo);
    view->addAction(&undo);
    Dataset *map = makeDataset("map", {2, 1});
    // The map's row scale is Float64 and holds 1 and 2.
    Dataset *rows = linkScale(map, 0, "rows", {1, 2});
    view->setDataset(map);
    // The window must be active for key clicks sent to its handle to reach the focused widget and
    // for the focus checks to hold.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // Both Escape and Return must hide the header editor and hand focus back to the table. After
    // both passes, row 0 holds 5.
    for (Qt::Key closing : {Qt::Key_Escape, Qt::Key_Return}) {
        emit table()->verticalHeader()->sectionDoubleClicked(0);
        QLineEdit *editor = rowHeaderEditor();
        // The freshly opened editor must have focus, or the typed "5" would go to another widget.
        ASSERT_EQ(QApplication::focusWidget(), editor);
        typeOver(editor, QStringLiteral("5"));
        // Sent to the window handle rather than to the editor, so the key travels through focus
        // handling as a user's press does.
        QTest::keyClick(view->windowHandle(), closing);
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), table()) << "after key " << closing;
    }
    ASSERT_EQ(rows->value(0), 5);

    // With focus on the table, Ctrl+Z reaches the Undo action. The value back at 1 and the stack
    // index at 0 after one undo show that the two passes left a single command.
    QTest::keyClick(view->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rows->value(0), 1);
    EXPECT_EQ(stack.index(), 0);
}

} // namespace

namespace {

// What a number text stands for in an element: the same whether typed or
// pasted. A fraction of an Int32 element is refused by an editor and cut to
// its whole part by a paste, which says so.
enum class Reading { Whole, Fraction, Rounded };

// One text and what it must become in an element, whether typed into an editor or pasted.
struct SameReadingRow
{
    std::string label;
    Dataset::DataType type;
    const char *unit;
    const char *displayUnit;
    const char *text;
    Reading reading;
    // What the element holds: the whole number, the whole part of the fraction
    // after a paste, or the rounded value.
    double stored;
    // Part of an editor's refusal of a fraction: the stored-unit value it names.
    const char *refusalNames = "";
};

// The next float32 after 1. Rows whose text lies above the halfway point to it must round up to
// this value.
const float justAboveOne = std::nextafter(1.0f, 2.0f);

// Each row is read in the display unit and stored in the unit. For example, -1500 mm is -1.5 m,
// which is a Fraction: the editor refuses it naming "is -1.5 m", while a paste stores the whole
// part -1. Likewise, 26.85 degC is 300 K, which is Whole.
const SameReadingRow sameReadingRows[] = {
    {"int32_nines_beyond_a_double", Dataset::Int32, "", "", "2.9999999999999999999", Reading::Fraction, 2},
    {"int32_tiny_fraction_beyond_a_double", Dataset::Int32, "", "", "3.0000000000000001", Reading::Fraction, 3},
    {"int32_negative_tiny_fraction", Dataset::Int32, "", "", "-7.00000000000000000000001", Reading::Fraction, -7},
    {"int32_largest_with_a_tiny_fraction", Dataset::Int32, "", "", "2147483647.0000000000001", Reading::Fraction,
     2147483647},
    {"int32_exponent", Dataset::Int32, "", "", "1e3", Reading::Whole, 1000},
    {"int32_exponent_eating_the_fraction", Dataset::Int32, "", "", "1.5e1", Reading::Whole, 15},
    {"int32_negative_exponent_with_a_fraction", Dataset::Int32, "", "", "25e-1", Reading::Fraction, 2},
    {"int32_trailing_zeros_after_the_point", Dataset::Int32, "", "", "42.000000000000000000000", Reading::Whole, 42},
    {"int32_mm_nines_beyond_a_double", Dataset::Int32, "m", "mm", "999.99999999999999", Reading::Fraction, 0,
     "is 0.99999999999999999 m"},
    {"int32_mm_largest_with_a_thousandth", Dataset::Int32, "m", "mm", "2147483647000.001", Reading::Fraction,
     2147483647, "is 2147483647.000001 m"},
    {"int32_mm_largest", Dataset::Int32, "m", "mm", "2147483647000", Reading::Whole, 2147483647},
    {"int32_mm_exponent", Dataset::Int32, "m", "mm", "3e3", Reading::Whole, 3},
    {"int32_mm_half", Dataset::Int32, "m", "mm", "-1500", Reading::Fraction, -1, "is -1.5 m"},
    {"int32_degc_offset", Dataset::Int32, "K", "degC", "26.85", Reading::Whole, 300},
    {"int32_degc_offset_with_a_tiny_fraction", Dataset::Int32, "K", "degC", "26.850000000000000001",
     Reading::Fraction, 300, "is 300.000000000000000001 K"},
    {"int32_degc_below_the_offset", Dataset::Int32, "K", "degC", "-300", Reading::Fraction, -26, "is -26.85 K"},
    {"int32_degc_of_zero", Dataset::Int32, "K", "degC", "-273.15", Reading::Whole, 0},
    {"int32_degc_a_trifle_below_zero", Dataset::Int32, "K", "degC", "-273.150000000000000001", Reading::Fraction, 0,
     "is -0.000000000000000001 K"},
    {"int32_deg_of_a_whole_rad", Dataset::Int32, "rad", "deg", "57.29577951308232", Reading::Whole, 1},
    {"float32_just_above_the_halfway_to_the_next", Dataset::Float32, "", "", "1.00000005960464477539062501",
     Reading::Rounded, double(justAboveOne)},
    {"float32_just_below_the_halfway_to_the_next", Dataset::Float32, "", "", "1.00000005960464477539062499",
     Reading::Rounded, 1},
    {"float32_tenth", Dataset::Float32, "", "", "0.1", Reading::Rounded, double(0.1f)},
    {"float32_mm_just_above_the_halfway_to_the_next", Dataset::Float32, "m", "mm", "1000.0000596046447753906250001",
     Reading::Rounded, double(justAboveOne)},
    {"float64_mm_just_above_the_halfway_to_the_next", Dataset::Float64, "m", "mm",
     "1000.000000000000111022302462515654042363166809082031250001", Reading::Rounded, std::nextafter(1.0, 2.0)},
    {"float64_mm_divided_once", Dataset::Float64, "m", "mm", "3.141592653589793", Reading::Rounded,
     0.003141592653589793},
    {"float32_degc_just_above_the_halfway_to_the_next", Dataset::Float32, "K", "degC",
     "-272.1499999403953552246093749", Reading::Rounded, double(justAboveOne)},
};

class SameReading : public ValueEditors, public testing::WithParamInterface<SameReadingRow>
{
public:
    // Both elements start at 7, and display units are on, so the row's text is read in its
    // displayUnit.
    Dataset *column(const QString &name)
    {
        const SameReadingRow &row = GetParam();
        Dataset *dataset = makeDataset(name, {2}, {7, 7}, row.type);
        dataset->unit = QString::fromLatin1(row.unit);
        dataset->displayUnit = QString::fromLatin1(row.displayUnit);
        view->setDataset(dataset);
        view->setUseDisplayUnits(true);
        return dataset;
    }
};

// The same text is typed into one dataset and pasted into another, and both must end with the same
// stored bits. Only Fraction rows differ in how: the editor refuses the text, while the paste
// truncates it and reports this once.
TEST_P(SameReading, OfATypedAndAPastedText)
{
    const SameReadingRow &row = GetParam();
    const QString text = QString::fromLatin1(row.text);

    Dataset *typedInto = column("typed");
    QPointer<QLineEdit> editor = openCellEditor(0);
    ASSERT_TRUE(editor);
    typeOver(editor, text);
    press(editor, Qt::Key_Return);
    if (row.reading == Reading::Fraction) {
        // A refusal keeps the very same editor widget, so the QPointer must still be set.
        ASSERT_TRUE(cellEditorIsOpen(0) && editor) << "held " << typedInto->value(0);
        EXPECT_EQ(editor->text(), text);
        EXPECT_TRUE(editor->toolTip().contains(QString::fromLatin1(row.refusalNames)))
            << editor->toolTip().toStdString();
        EXPECT_EQ(stack.count(), 0);
        EXPECT_EQ(typedInto->value(0), 7);
    } else {
        EXPECT_FALSE(cellEditorIsOpen(0)) << (editor ? editor->toolTip().toStdString() : std::string());
        EXPECT_TRUE(sameBits(typedInto->value(0), row.stored)) << typedInto->value(0) << " instead of " << row.stored;
    }

    Dataset *pastedInto = column("pasted");
    // Any message box the paste opens is answered Ok by the fixture's timer and recorded in boxes.
    answerBoxesWith(QMessageBox::Ok);
    selectCell(0, 0);
    QGuiApplication::clipboard()->setText(text);
    // The paste reads the clipboard text into the selected cell (0, 0) of the new dataset.
    pasteAction.trigger();
    EXPECT_TRUE(sameBits(pastedInto->value(0), row.stored)) << pastedInto->value(0) << " instead of " << row.stored;
    if (row.reading == Reading::Fraction) {
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, QStringLiteral("1 pasted value had a fraction and was truncated to a whole number."));
    } else {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SameReading, testing::ValuesIn(sameReadingRows), CaseLabel());

} // namespace
