/*
 * Google Test checks of DatasetDialog and EditDatasetCommand on trees built from line form and
 * compared as dumps. The dialog receives the scales that scalesOf collects from the tree, and
 * either no dataset, for a new one, or the dataset to edit. Tests cover the starting fields and
 * which size and scale widgets each dimension count shows or enables. They also cover unit
 * completion, the display-unit list, datasets made by createDataset, and commands from
 * createCommand that must redo the fields and undo to the former tree. The last tests cover long
 * texts, the extent limit and more than three dimensions.
 */
#include "caselabel.h"
#include "dataset.h"
#include "datasetdialog.h"
#include "dialogfields.h"
#include "editcommands.h"
#include "file.h"
#include "group.h"
#include "nodekeeper.h"
#include "qtprinters.h"
#include "treedump.h"
#include "treefromlines.h"
#include "undoableedit.h"
#include "unitconversion.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>

#include <cstring>
#include <memory>

namespace {

// /g/s and /g/u carry scale=1 and are the scales offered to the dialog, /g/s with the label time.
// /g/d is 3x4, linked to both, with display name dist and comment measured. /g/plain is no scale,
// so the link of the integer dataset /g/e to it is not offered.
const QStringList sample = {
    "G /g",
    "D /g/s dims=3 data=0,1,2 scale=1 label=time unit=s",
    "D /g/u dims=4 data=0,1,2,3 scale=1 unit=m",
    "D /g/d dims=3x4 data=1,2,3,4,5,6,7,8,9,10,11,12 scales=/g/s,/g/u unit=m label=dist c=measured",
    "A /g/d/note v=1",
    "D /g/plain dims=3 data=5,6,7",
    "D /g/e type=i32 dims=3 data=1,3,2 scales=/g/plain",
};

// Item texts come in index order, the leading empty entry included.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QList<Dataset *> scalesOf(File *tree)
{
    QList<Dataset *> scales;
    // collectScales fills the list in the order the scale boxes then show, which is /g/s before
    // /g/u for the sample.
    collectScales(tree, scales);
    return scales;
}

bool okEnabled(const DatasetDialog &dialog)
{
    // The dialog refuses extents that are too large by disabling Ok, so the tests read Ok's state.
    return field<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
}

TEST(DatasetDialog, StartsAsANewScalarDoubleWithTheOfferedScales)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    // With no dataset to edit, the dialog is for a new one.
    DatasetDialog dialog(scalesOf(tree), nullptr);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Dataset"));
    EXPECT_TRUE(hasFixedFrame(dialog));
    const auto *type = field<QComboBox>(dialog, "typeComboBox");
    EXPECT_EQ(itemTexts(type), (QStringList{"Float", "Double", "Integer"}));
    // Box indices are used as Dataset::DataType values throughout: the box is set with an enum
    // value and read back as one.
    EXPECT_EQ(type->currentIndex(), int(Dataset::Float64));
    EXPECT_TRUE(type->isEnabled());
    // Zero dimensions is the scalar that the test name speaks of.
    EXPECT_EQ(field<QSpinBox>(dialog, "dimensionsSpinBox")->value(), 0);
    const auto *unit = field<QComboBox>(dialog, "unitComboBox");
    EXPECT_EQ(itemTexts(unit), allUnits());
    EXPECT_EQ(unit->currentText(), QString());
    // With no unit there is nothing to offer; the list is filled from the unit once one is typed.
    EXPECT_EQ(field<QComboBox>(dialog, "displayUnitComboBox")->count(), 0);
    for (const char *name : {"scale1ComboBox", "scale2ComboBox", "scale3ComboBox"}) {
        // Each scale box starts with an empty entry for no link, then lists the offered scales by
        // path, with the label in parentheses where the scale has one.
        EXPECT_EQ(itemTexts(field<QComboBox>(dialog, name)), (QStringList{"", "/g/s (time)", "/g/u"})) << name;
        EXPECT_EQ(field<QComboBox>(dialog, name)->currentIndex(), 0) << name;
    }
    EXPECT_TRUE(okEnabled(dialog));
}

struct DimensionCase
{
    const char *label;
    int dimensions;
    // Whether dim1SpinBox is enabled, and whether the second and third size boxes and the times
    // labels that go with them are shown.
    bool size1Enabled, size2Shown, size3Shown;
    // Whether each scale box and its dimension label are enabled.
    bool scale1Enabled, scale2Enabled, scale3Enabled;
};

class DatasetDialogDimensions : public testing::TestWithParam<DimensionCase>
{
};

TEST_P(DatasetDialogDimensions, ShowAndEnableTheWidgetsOfThatManyDimensions)
{
    const DimensionCase &c = GetParam();
    // No scales are offered; only visibility, enabling and the typed sizes are checked.
    DatasetDialog dialog({}, nullptr);
    // Values typed before a change of the dimensions survive it.
    field<QSpinBox>(dialog, "dimensionsSpinBox")->setValue(3);
    field<QSpinBox>(dialog, "dim1SpinBox")->setValue(4);
    field<QSpinBox>(dialog, "dim2SpinBox")->setValue(5);
    field<QSpinBox>(dialog, "dim3SpinBox")->setValue(6);
    // The count changes last, from three to the count of the case.
    field<QSpinBox>(dialog, "dimensionsSpinBox")->setValue(c.dimensions);

    EXPECT_FALSE(field<QSpinBox>(dialog, "dim1SpinBox")->isHidden());
    EXPECT_EQ(field<QSpinBox>(dialog, "dim1SpinBox")->isEnabled(), c.size1Enabled);
    // Zero dimensions leave dim1 visible but disabled and showing 1; every other count keeps the
    // typed 4.
    EXPECT_EQ(field<QSpinBox>(dialog, "dim1SpinBox")->value(), c.dimensions == 0 ? 1 : 4);
    EXPECT_EQ(!field<QLabel>(dialog, "times1Label")->isHidden(), c.size2Shown);
    EXPECT_EQ(!field<QSpinBox>(dialog, "dim2SpinBox")->isHidden(), c.size2Shown);
    EXPECT_EQ(field<QSpinBox>(dialog, "dim2SpinBox")->value(), 5);
    EXPECT_EQ(!field<QLabel>(dialog, "times2Label")->isHidden(), c.size3Shown);
    EXPECT_EQ(!field<QSpinBox>(dialog, "dim3SpinBox")->isHidden(), c.size3Shown);
    EXPECT_EQ(field<QSpinBox>(dialog, "dim3SpinBox")->value(), 6);
    EXPECT_EQ(field<QLabel>(dialog, "dimension1Label")->isEnabled(), c.scale1Enabled);
    EXPECT_EQ(field<QComboBox>(dialog, "scale1ComboBox")->isEnabled(), c.scale1Enabled);
    EXPECT_EQ(field<QLabel>(dialog, "dimension2Label")->isEnabled(), c.scale2Enabled);
    EXPECT_EQ(field<QComboBox>(dialog, "scale2ComboBox")->isEnabled(), c.scale2Enabled);
    EXPECT_EQ(field<QLabel>(dialog, "dimension3Label")->isEnabled(), c.scale3Enabled);
    EXPECT_EQ(field<QComboBox>(dialog, "scale3ComboBox")->isEnabled(), c.scale3Enabled);
}

// Size boxes beyond the count are hidden, but the scale boxes and labels beyond it are only
// disabled.
INSTANTIATE_TEST_SUITE_P(Cases, DatasetDialogDimensions,
                         testing::Values(DimensionCase{"None", 0, false, false, false, false, false, false},
                                         DimensionCase{"One", 1, true, false, false, true, false, false},
                                         DimensionCase{"Two", 2, true, true, false, true, true, false},
                                         DimensionCase{"Three", 3, true, true, true, true, true, true}),
                         CaseLabel());

TEST(DatasetDialog, RefillsTheDisplayUnitsOnEveryKeystrokeAndKeepsTheTypedOne)
{
    DatasetDialog dialog({}, nullptr);
    auto *displayUnit = field<QComboBox>(dialog, "displayUnitComboBox");
    // This text is typed before any unit and must survive every refill of the list.
    displayUnit->setEditText(QStringLiteral("furlong"));
    auto *unit = field<QComboBox>(dialog, "unitComboBox");
    QString typed;
    for (const QChar key : QStringLiteral("rad/s")) {
        // Keys go in one at a time, so the list is checked after r, ra, rad, rad/ and rad/s.
        QTest::keyClick(unit->lineEdit(), key.toLatin1());
        typed += key;
        ASSERT_EQ(unit->currentText(), typed);
        // The list is always an empty entry followed by displayUnitsOf the text typed so far.
        EXPECT_EQ(itemTexts(displayUnit), QStringList{QString()} + displayUnitsOf(typed)) << typed.toStdString();
        EXPECT_EQ(displayUnit->currentText(), QStringLiteral("furlong"));
    }
    // rad/s must offer at least one display unit beyond the empty entry.
    EXPECT_GT(displayUnit->count(), 1);
}

struct UnitTypingCase
{
    const char *label;
    const char *box;
    // The dataset's unit before the dialog opens, which decides the display units offered.
    const char *unit;
    // typed is what the keys enter into box; saved is what box must then show and what the dataset
    // must store.
    const char *typed;
    const char *saved;
};

class UnitTyping : public testing::TestWithParam<UnitTypingCase>
{
};

TEST_P(UnitTyping, SavesTheUnitInTheCaseItWasTyped)
{
    const UnitTypingCase &c = GetParam();
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *dataset = tree->findDataset(QStringLiteral("/g/plain"));
    dataset->unit = QString::fromUtf8(c.unit);
    DatasetDialog dialog({}, dataset);
    auto *box = field<QComboBox>(dialog, c.box);
    // The box completes only while its field has the focus, as when the user types.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    box->lineEdit()->setFocus();
    // Focus arrives through the event loop, and up to 120 s are allowed for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->lineEdit()->hasFocus(); }, 120000));
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QString::fromUtf8(c.typed));
    // The text is read before Return, so the completion shown while typing is checked as well as
    // the text kept after Return.
    const QString shown = box->currentText();
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(shown, QString::fromUtf8(c.saved));
    EXPECT_EQ(box->currentText(), QString::fromUtf8(c.saved));

    QUndoStack stack;
    stack.push(dialog.createCommand(dataset));
    // The dataset field that the case's box edits is the one compared.
    EXPECT_EQ(std::strcmp(c.box, "unitComboBox") == 0 ? dataset->unit : dataset->displayUnit,
              QString::fromUtf8(c.saved));
}

// Completion must keep case apart: s stays s, and m under the unit W completes to mW.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitTyping,
    testing::Values(UnitTypingCase{"SecondsNotSiemens", "unitComboBox", "", "s", "s"},
                    UnitTypingCase{"Metres", "unitComboBox", "", "m", "m"},
                    UnitTypingCase{"Kelvin", "unitComboBox", "", "K", "K"},
                    // No unit is "k" alone: the box completes it to the first that begins with "k".
                    UnitTypingCase{"LowerCaseK", "unitComboBox", "", "k", "kg/m3"},
                    UnitTypingCase{"MilliwattNotMegawatt", "displayUnitComboBox", "W", "m", "mW"}),
    CaseLabel());

struct NewDatasetCase
{
    const char *label;
    int type;
    // Extents for the size boxes; their number sets the dimension count.
    QVector<int> sizes;
    bool scale;
    QVector<int> expectedDims;
    const char *expectedDisplayName;
};

class NewDataset : public testing::TestWithParam<NewDatasetCase>
{
};

TEST_P(NewDataset, IsMadeFromTheFieldsWithZeroValues)
{
    const NewDatasetCase &c = GetParam();
    DatasetDialog dialog({}, nullptr);
    field<QLineEdit>(dialog, "nameLineEdit")->setText(QStringLiteral("speed"));
    field<QLineEdit>(dialog, "displayNameLineEdit")->setText(QStringLiteral("Speed"));
    field<QLineEdit>(dialog, "commentLineEdit")->setText(QStringLiteral("measured"));
    field<QComboBox>(dialog, "typeComboBox")->setCurrentIndex(c.type);
    // An empty sizes list sets zero dimensions and fills no size box.
    field<QSpinBox>(dialog, "dimensionsSpinBox")->setValue(c.sizes.size());
    const char *sizeBoxes[] = {"dim1SpinBox", "dim2SpinBox", "dim3SpinBox"};
    for (int d = 0; d < c.sizes.size(); ++d)
        field<QSpinBox>(dialog, sizeBoxes[d])->setValue(c.sizes[d]);
    field<QComboBox>(dialog, "unitComboBox")->setEditText(QStringLiteral("m/s"));
    field<QComboBox>(dialog, "displayUnitComboBox")->setEditText(QStringLiteral("km/h"));
    field<QCheckBox>(dialog, "relativeQuantityCheckBox")->setChecked(true);
    field<QCheckBox>(dialog, "scaleCheckBox")->setChecked(c.scale);
    dialog.accept();

    const std::unique_ptr<Dataset> created(dialog.createDataset());
    EXPECT_EQ(created->name, QStringLiteral("speed"));
    EXPECT_EQ(created->type, Dataset::DataType(c.type));
    EXPECT_EQ(created->dims, c.expectedDims);
    // The expected count is the product of the extents, 1 for a scalar; Cube gives 2 × 1 × 4 = 8.
    int count = 1;
    for (int extent : c.expectedDims)
        count *= extent;
    ASSERT_EQ(created->count, count);
    // Every value starts as zero bytes, count × elementSize of them.
    EXPECT_EQ(created->data, QByteArray(count * created->elementSize(), '\0'));
    EXPECT_EQ(created->minimum, 0);
    EXPECT_EQ(created->maximum, 0);
    EXPECT_EQ(created->comment, QStringLiteral("measured"));
    EXPECT_EQ(created->unit, QStringLiteral("m/s"));
    EXPECT_EQ(created->displayUnit, QStringLiteral("km/h"));
    EXPECT_TRUE(created->relativeQuantity);
    EXPECT_EQ(created->isScale, c.scale);
    EXPECT_EQ(created->displayName, QString::fromUtf8(c.expectedDisplayName));
    // There is one empty link per dimension, since the dialog was offered no scales.
    EXPECT_EQ(created->scaleLinks(), QVector<Dataset *>(c.expectedDims.size(), nullptr));
    EXPECT_EQ(created->parent(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewDataset,
    testing::Values(NewDatasetCase{"Scalar", Dataset::Float64, {}, false, {}, ""},
                    // The display name is a scale's only; without "Scale" the typed one is dropped.
                    NewDatasetCase{"Matrix", Dataset::Float32, {2, 3}, false, {2, 3}, ""},
                    NewDatasetCase{"Scale", Dataset::Int32, {5}, true, {5}, "Speed"},
                    NewDatasetCase{"Cube", Dataset::Float64, {2, 1, 4}, true, {2, 1, 4}, "Speed"}),
    CaseLabel());

TEST(NewDataset, TakesTheScalesChosenForItsDimensions)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    DatasetDialog dialog(scalesOf(tree), nullptr);
    field<QSpinBox>(dialog, "dimensionsSpinBox")->setValue(2);
    field<QSpinBox>(dialog, "dim1SpinBox")->setValue(4);
    // Index 2 is /g/u, because entry 0 is empty and entry 1 is /g/s (time).
    field<QComboBox>(dialog, "scale1ComboBox")->setCurrentIndex(2);
    // A choice in a box beyond the dimensions is not taken.
    field<QComboBox>(dialog, "scale3ComboBox")->setCurrentIndex(1);
    const std::unique_ptr<Dataset> created(dialog.createDataset());
    // Two dimensions give two links, the second left at its empty entry.
    EXPECT_EQ(created->scaleLinks(), (QVector<Dataset *>{tree->findDataset(QStringLiteral("/g/u")), nullptr}));
}

TEST(DatasetDialog, ShowsEveryPropertyOfAnEditedDataset)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *dataset = tree->findDataset(QStringLiteral("/g/d"));
    // These settings differ from what a new dataset starts with, so the fields must take them from
    // the dataset.
    dataset->type = Dataset::Float32;
    dataset->displayUnit = QStringLiteral("mm");
    dataset->relativeQuantity = true;
    DatasetDialog dialog(scalesOf(tree), dataset);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dataset /g/d"));
    EXPECT_EQ(field<QComboBox>(dialog, "typeComboBox")->currentIndex(), int(Dataset::Float32));
    // An existing dataset's type is shown but cannot be changed.
    EXPECT_FALSE(field<QComboBox>(dialog, "typeComboBox")->isEnabled());
    EXPECT_EQ(field<QSpinBox>(dialog, "dimensionsSpinBox")->value(), 2);
    EXPECT_EQ(field<QSpinBox>(dialog, "dim1SpinBox")->value(), 3);
    EXPECT_EQ(field<QSpinBox>(dialog, "dim2SpinBox")->value(), 4);
    // Two dimensions hide the third size box.
    EXPECT_TRUE(field<QSpinBox>(dialog, "dim3SpinBox")->isHidden());
    EXPECT_EQ(field<QLineEdit>(dialog, "nameLineEdit")->text(), QStringLiteral("d"));
    EXPECT_EQ(field<QLineEdit>(dialog, "commentLineEdit")->text(), QStringLiteral("measured"));
    EXPECT_EQ(field<QComboBox>(dialog, "unitComboBox")->currentText(), QStringLiteral("m"));
    const auto *displayUnit = field<QComboBox>(dialog, "displayUnitComboBox");
    // The display units come from the dataset's unit m, after the empty entry.
    EXPECT_EQ(itemTexts(displayUnit), QStringList{QString()} + displayUnitsOf(QStringLiteral("m")));
    EXPECT_EQ(displayUnit->currentText(), QStringLiteral("mm"));
    EXPECT_TRUE(field<QCheckBox>(dialog, "relativeQuantityCheckBox")->isChecked());
    EXPECT_FALSE(field<QCheckBox>(dialog, "scaleCheckBox")->isChecked());
    EXPECT_EQ(field<QLineEdit>(dialog, "displayNameLineEdit")->text(), QStringLiteral("dist"));
    // Each scale box shows the dataset's link for that dimension.
    EXPECT_EQ(field<QComboBox>(dialog, "scale1ComboBox")->currentText(), QStringLiteral("/g/s (time)"));
    EXPECT_EQ(field<QComboBox>(dialog, "scale2ComboBox")->currentText(), QStringLiteral("/g/u"));
    EXPECT_EQ(field<QComboBox>(dialog, "scale3ComboBox")->currentIndex(), 0);
}

struct EditCase
{
    const char *label;
    const char *path;
    // Sets the dialog's fields; null leaves them as the dataset filled them.
    void (*fill)(DatasetDialog &dialog);
    QStringList expected;
    // Settings the tree lines cannot express, made on the expected tree.
    void (*finish)(File *expected);
};

class DatasetEdit : public testing::TestWithParam<EditCase>
{
};

TEST_P(DatasetEdit, RedoAppliesTheDialogsFieldsAndUndoRestoresTheTree)
{
    const EditCase &c = GetParam();
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    const QString before = dumpTree(tree);
    const std::unique_ptr<File> expectedTree(buildTree(c.expected));
    // finish runs before the dump, so the expected text includes what only finish can set.
    if (c.finish)
        c.finish(expectedTree.get());
    const QString after = dumpTree(expectedTree.get());
    Dataset *dataset = tree->findDataset(QString::fromLatin1(c.path));

    DatasetDialog dialog(scalesOf(tree), dataset);
    if (c.fill)
        c.fill(dialog);
    dialog.accept();

    EditDatasetCommand *command = dialog.createCommand(dataset);
    // The command reports the dataset it edits as its object.
    EXPECT_EQ(command->object(), dataset);
    expectUndoableEdit(command, tree, before, after);
}

// Sets the count first, then each extent in order; an empty list makes a scalar.
void setDimensions(DatasetDialog &dialog, QVector<int> sizes)
{
    field<QSpinBox>(dialog, "dimensionsSpinBox")->setValue(sizes.size());
    const char *sizeBoxes[] = {"dim1SpinBox", "dim2SpinBox", "dim3SpinBox"};
    for (int d = 0; d < sizes.size(); ++d)
        field<QSpinBox>(dialog, sizeBoxes[d])->setValue(sizes[d]);
}

// ReshapeKeepsWhatFits, traced: in 3x4 the value at row i, column j is 4i + j + 1. In 12x1 only
// column 0 fits, so rows 0 to 2 keep 1, 5 and 9 and the other nine values become 0. EveryProperty
// reshapes the one-dimensional 1,3,2 of /g/e the same way: index i goes to row i, column 0 of 2x3,
// so 1 and 3 stay and 2 falls outside. BecomesAScalarScale leaves the link of /g/e to /g/plain in
// place.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatasetEdit,
    testing::Values(
        EditCase{"Unchanged", "/g/d", nullptr, sample, nullptr},
        // Values whose coordinates still fit stay, the rest become 0; undo brings back all twelve.
        EditCase{"ReshapeKeepsWhatFits", "/g/d", [](DatasetDialog &dialog) { setDimensions(dialog, {12, 1}); },
                 {"G /g", "D /g/s dims=3 data=0,1,2 scale=1 label=time unit=s",
                  "D /g/u dims=4 data=0,1,2,3 scale=1 unit=m",
                  "D /g/d dims=12x1 data=1,5,9,0,0,0,0,0,0,0,0,0 scales=/g/s,/g/u unit=m label=dist c=measured",
                  "A /g/d/note v=1", "D /g/plain dims=3 data=5,6,7",
                  "D /g/e type=i32 dims=3 data=1,3,2 scales=/g/plain"},
                 nullptr},
        // The link to a dataset that is no offered scale shows as the empty entry and goes.
        EditCase{"UnofferedScaleIsDropped", "/g/e", nullptr,
                 {"G /g", "D /g/s dims=3 data=0,1,2 scale=1 label=time unit=s",
                  "D /g/u dims=4 data=0,1,2,3 scale=1 unit=m",
                  "D /g/d dims=3x4 data=1,2,3,4,5,6,7,8,9,10,11,12 scales=/g/s,/g/u unit=m label=dist c=measured",
                  "A /g/d/note v=1", "D /g/plain dims=3 data=5,6,7", "D /g/e type=i32 dims=3 data=1,3,2"},
                 nullptr},
        // Renamed so that it sorts first; the display name is taken although "Scale" stays off.
        EditCase{"EveryProperty", "/g/e",
                 [](DatasetDialog &dialog) {
                     field<QLineEdit>(dialog, "nameLineEdit")->setText(QStringLiteral("a"));
                     field<QLineEdit>(dialog, "displayNameLineEdit")->setText(QStringLiteral("Angle"));
                     field<QLineEdit>(dialog, "commentLineEdit")->setText(QStringLiteral("turned"));
                     setDimensions(dialog, {2, 3});
                     field<QComboBox>(dialog, "unitComboBox")->setEditText(QStringLiteral("rad"));
                     field<QComboBox>(dialog, "displayUnitComboBox")->setEditText(QStringLiteral("deg"));
                     field<QCheckBox>(dialog, "relativeQuantityCheckBox")->setChecked(true);
                     // Index 1 is /g/s, the first offered scale, which gives the links -,/g/s.
                     field<QComboBox>(dialog, "scale2ComboBox")->setCurrentIndex(1);
                 },
                 {"G /g", "D /g/a type=i32 dims=2x3 data=1,0,0,3,0,0 scales=-,/g/s unit=rad label=Angle c=turned",
                  "D /g/s dims=3 data=0,1,2 scale=1 label=time unit=s", "D /g/u dims=4 data=0,1,2,3 scale=1 unit=m",
                  "D /g/d dims=3x4 data=1,2,3,4,5,6,7,8,9,10,11,12 scales=/g/s,/g/u unit=m label=dist c=measured",
                  "A /g/d/note v=1", "D /g/plain dims=3 data=5,6,7"},
                 [](File *expected) {
                     Dataset *edited = expected->findDataset(QStringLiteral("/g/a"));
                     edited->displayUnit = QStringLiteral("deg");
                     edited->relativeQuantity = true;
                 }},
        // Of the values that meet on the scalar, the last one stays.
        EditCase{"BecomesAScalarScale", "/g/plain",
                 [](DatasetDialog &dialog) {
                     // An empty list means zero dimensions.
                     setDimensions(dialog, {});
                     field<QCheckBox>(dialog, "scaleCheckBox")->setChecked(true);
                 },
                 {"G /g", "D /g/s dims=3 data=0,1,2 scale=1 label=time unit=s",
                  "D /g/u dims=4 data=0,1,2,3 scale=1 unit=m",
                  "D /g/d dims=3x4 data=1,2,3,4,5,6,7,8,9,10,11,12 scales=/g/s,/g/u unit=m label=dist c=measured",
                  "A /g/d/note v=1", "D /g/plain data=7 scale=1", "D /g/e type=i32 dims=3 data=1,3,2 scales=/g/plain"},
                 nullptr}),
    CaseLabel());

TEST(DatasetDialog, KeepsLongTextsWholeWhenAnotherFieldChanges)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *dataset = tree->findDataset(QStringLiteral("/g/s"));
    // Both texts are made long; only the unit changes, and both texts must come back whole.
    dataset->comment = longText(40003);
    dataset->displayName = longText(40001);
    DatasetDialog dialog(scalesOf(tree), dataset);
    EXPECT_EQ(field<QLineEdit>(dialog, "commentLineEdit")->text(), dataset->comment);
    field<QComboBox>(dialog, "unitComboBox")->setEditText(QStringLiteral("m"));
    dialog.accept();

    QUndoStack stack;
    stack.push(dialog.createCommand(dataset));
    EXPECT_EQ(dataset->unit, QStringLiteral("m"));
    EXPECT_EQ(dataset->comment, longText(40003));
    EXPECT_EQ(dataset->displayName, longText(40001));
}

TEST(DatasetDialog, TakesWhatIsTypedAtTheEndOfALongText)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *dataset = tree->findDataset(QStringLiteral("/g/s"));
    dataset->comment = longText(40003);
    DatasetDialog dialog(scalesOf(tree), dataset);
    // One character typed after the long comment must be taken with all the text before it.
    typeAtEnd(field<QLineEdit>(dialog, "commentLineEdit"), QStringLiteral("!"));
    dialog.accept();

    QUndoStack stack;
    stack.push(dialog.createCommand(dataset));
    EXPECT_EQ(dataset->comment, longText(40003) + QLatin1Char('!'));
}

TEST(DatasetDialog, RefusesExtentsWhoseValuesExceedOneBuffer)
{
    NodeKeeper keeper;
    File *tree = keeper.keep(buildTree(sample));
    Dataset *dataset = tree->findDataset(QStringLiteral("/g/plain"));
    DatasetDialog dialog({}, dataset);
    // 65536 × 4096 = 268435456 values are refused, with a tooltip on Ok; 65536 × 4095 = 268369920
    // values are accepted.
    setDimensions(dialog, {65536, 4096});
    EXPECT_FALSE(okEnabled(dialog));
    EXPECT_FALSE(field<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->toolTip().isEmpty());
    setDimensions(dialog, {65536, 4095});
    EXPECT_TRUE(okEnabled(dialog));

    // A command made for such extents anyway leaves the tree alone and is dropped.
    const QString before = dumpTree(tree);
    QUndoStack stack;
    // This command is made directly, without the dialog's check. push runs redo at once, and a
    // count of 0 means the stack did not keep the command.
    stack.push(new EditDatasetCommand(dataset, {65536, 65536}, QStringLiteral("x"), QString(), QString(), QString(),
                                      false, false, QString(), {}));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(dumpTree(tree), before);
}

TEST(DatasetDialog, KeepsTheExtentsAndScalesBeyondTheThirdDimension)
{
    NodeKeeper keeper;
    // /r has four dimensions, one more than the dialog has size boxes, with /s linked on the first
    // and the fourth.
    File *tree = keeper.keep(buildTree({"D /s dims=2 scale=1", "D /r dims=2x1x1x2 data=1,2,3,4 scales=/s,-,-,/s"}));
    Dataset *dataset = tree->findDataset(QStringLiteral("/r"));
    const QString before = dumpTree(tree);
    DatasetDialog dialog(scalesOf(tree), dataset);
    // Only three dimensions show, yet a command made with nothing changed must leave all four
    // extents and links alone.
    EXPECT_EQ(field<QSpinBox>(dialog, "dimensionsSpinBox")->value(), 3);

    QUndoStack stack;
    stack.push(dialog.createCommand(dataset));
    EXPECT_EQ(dumpTree(tree), before);

    // Fewer dimensions chosen: the dataset is reshaped to them.
    setDimensions(dialog, {2, 1});
    stack.push(dialog.createCommand(dataset));
    // The extents and links beyond the two chosen dimensions are dropped, and undo restores them.
    EXPECT_EQ(dataset->dims, (QVector<int>{2, 1}));
    EXPECT_EQ(dataset->scaleLinks().size(), 2);
    stack.undo();
    EXPECT_EQ(dumpTree(tree), before);
}

} // namespace
