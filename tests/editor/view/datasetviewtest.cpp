/*
 * Tests the dataset view through its fixture: each test builds datasets, hands one to the view,
 * then reads back widget state by object name, including labels, the dimension-three combo box,
 * the stacked page, the table model, header section sizes and the shared edit actions. The
 * HeaderLine table pairs a dataset builder with the expected header text and slice length, and
 * headerLine flattens the header widgets into one string so each row compares a single line. The
 * other tests cover page switching, the slice choice across edits pushed on the fixture's stack,
 * which scales count as usable, zoom limits, column widths and how ownership of the edit actions
 * passes between the view and others.
 */
#include "viewfixture.h"

#include "caselabel.h"
#include "qtprinters.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>

#include <functional>

namespace {

// The header line as the user reads it: the texts of the visible labels, then the combo box items.
QString headerLine(const DatasetView &view)
{
    // Parts follow the fixed order of the names, and hidden labels are skipped, so a scalar yields
    // just its name label.
    QStringList parts;
    for (const char *name : {"datasetNameLabel", "wrtLabel", "verticalDimensionLabel", "timesLabel",
                             "horizontalDimensionLabel", "atLabel", "dimension3Label", "equalsLabel"}) {
        // The result is dereferenced unchecked, so every listed name must exist as a QLabel child
        // of the view.
        const auto *label = view.findChild<QLabel *>(QLatin1String(name));
        // isVisibleTo asks whether the label would show if the view did, so the test needs no
        // window on screen.
        if (label->isVisibleTo(&view))
            parts << label->text();
    }
    const auto *combo = view.findChild<QComboBox *>(QStringLiteral("dimension3ComboBox"));
    if (combo->isVisibleTo(&view)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        // The items become one bracketed part, e.g. "[Index 1|Index 2|Index 3]" for a third
        // dimension of length 3.
        parts << QLatin1Char('[') + items.join(QLatin1Char('|')) + QLatin1Char(']');
    }
    return parts.join(QLatin1Char(' '));
}

// label names the instance for CaseLabel, build makes the dataset through the running fixture,
// line is the expected header as UTF-8 (it holds "×"), and sliceSize is the dataset's rank, which
// every row sets to the length of its dims.
struct HeaderLineRow
{
    std::string label;
    std::function<Dataset *(ViewFixture &)> build;
    const char *line;
    int sliceSize;
};

// Combines the view fixture with one HeaderLineRow per instance.
class HeaderLine : public ViewFixture, public testing::WithParamInterface<HeaderLineRow>
{
};

const HeaderLineRow headerLineRows[] = {
    {"scalar_shows_only_its_label",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("x", {}, {5});
         d->unit = "m";
         return d;
     },
     "x / m", 0},
    {"display_name_before_name_and_display_unit_with_a_conversion",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("t", {}, {300});
         d->displayName = "Temperature";
         d->unit = "K";
         // K converts to degC, so the display name and display unit replace the name and stored
         // unit.
         d->displayUnit = "degC";
         return d;
     },
     "Temperature / degC", 0},
    {"stored_unit_without_a_conversion",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("v", {}, {1});
         d->unit = "K";
         // K has no conversion to furlong, so the header falls back to the stored unit.
         d->displayUnit = "furlong";
         return d;
     },
     "v / K", 0},
    {"vector_with_a_usable_scale",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("v", {3});
         // linkScale returns the scale dataset; its unit follows the scale name in the header.
         f.linkScale(d, 0, "time", {0, 1, 2})->unit = "s";
         return d;
     },
     "v w.r.t. time / s", 1},
    {"vector_whose_scale_has_another_length",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("v", {3});
         // Two scale values for a dimension of length 3 make the scale unusable, so the header
         // says Index.
         f.linkScale(d, 0, "time", {0, 1});
         return d;
     },
     "v w.r.t. Index", 1},
    {"matrix_with_both_scales",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("map", {2, 3});
         f.linkScale(d, 0, "speed", {1, 2});
         // The scale's display name, not its name, shows in the header.
         f.linkScale(d, 1, "load", {0, 5, 10})->displayName = "Load";
         return d;
     },
     "map w.r.t. speed × Load", 2},
    {"matrix_with_a_two_dimensional_scale_link",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("map", {2, 2});
         // A rank-two dataset linked as a scale is rejected even though it holds two values for a
         // dimension of length 2.
         Dataset *wrong = f.makeDataset("grid", {2, 1});
         d->scales[1] = wrong;
         return d;
     },
     "map w.r.t. Index × Index", 2},
    {"cube_without_a_third_scale_offers_indices",
     [](ViewFixture &f) { return f.makeDataset("cube", {2, 2, 3}); },
     "cube w.r.t. Index × Index @ Index = [Index 1|Index 2|Index 3]", 3},
    {"cube_with_a_third_scale_offers_converted_values_and_unit",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("cube", {1, 1, 2});
         // 300 K and 310 K become 26.85 and 36.85 degC (value minus 273.15), and each combo item
         // carries the unit.
         Dataset *s = f.linkScale(d, 2, "temp", {300, 310});
         s->unit = "K";
         s->displayUnit = "degC";
         return d;
     },
     "cube w.r.t. Index × Index @ temp = [26.85 degC|36.85 degC]", 3},
    {"cube_with_a_unitless_third_scale",
     [](ViewFixture &f) {
         Dataset *d = f.makeDataset("cube", {1, 1, 2});
         f.linkScale(d, 2, "step", {0.5, 1});
         return d;
     },
     "cube w.r.t. Index × Index @ step = [0.5|1]", 3},
    {"rank_four_has_no_control_for_dimension_four",
     [](ViewFixture &f) { return f.makeDataset("hyper", {1, 1, 2, 4}); },
     "hyper w.r.t. Index × Index @ Index = [Index 1|Index 2]", 4},
};

TEST_P(HeaderLine, NamesTheDatasetAndItsShownDimensions)
{
    // The builder gets this fixture, so datasets come from the same fixture the view uses.
    Dataset *dataset = GetParam().build(*this);
    view->setDataset(dataset);

    EXPECT_EQ(headerLine(*view), QString::fromUtf8(GetParam().line));
    // After setDataset, the slice index holds one zero per dimension.
    EXPECT_EQ(view->sliceIndex(), QVector<int>(GetParam().sliceSize, 0));
    // value(0, 1) falls back to 1 for a scalar's empty dims, so a scalar shows one row.
    EXPECT_EQ(table()->model()->rowCount(), dataset->dims.value(0, 1));
}

INSTANTIATE_TEST_SUITE_P(Ranks, HeaderLine, testing::ValuesIn(headerLineRows), CaseLabel());

using DatasetViewTest = ViewFixture;

TEST_F(DatasetViewTest, WithoutADatasetOnlyTheNoSelectionPageShows)
{
    // The check runs before any setDataset call, so this is the page the view starts on.
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("noSelectionPage"));
    EXPECT_EQ(headerLine(*view), QString());
    EXPECT_FALSE(view->findChild<QToolButton *>(QStringLiteral("togglePlotButton"))->isVisibleTo(view.get()));

    // Setting and then clearing a dataset must return the view to its empty state, not keep the
    // old table.
    view->setDataset(makeDataset("x", {2}));
    view->setDataset(nullptr);
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("noSelectionPage"));
    EXPECT_EQ(table()->model()->rowCount(), 0);
    // Both an invalid index and a header request yield invalid variants once no dataset is set.
    EXPECT_FALSE(table()->model()->data(QModelIndex()).isValid());
    EXPECT_FALSE(table()->model()->headerData(0, Qt::Vertical).isValid());
}

TEST_F(DatasetViewTest, ThePlotChoiceOutlivesTheDatasetAndTheButtonNamesTheOtherPage)
{
    auto *button = view->findChild<QToolButton *>(QStringLiteral("togglePlotButton"));
    view->setDataset(makeDataset("x", {2}));
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("tableViewPage"));
    // The tooltip names the page the button switches to, not the page shown.
    EXPECT_EQ(button->toolTip(), QStringLiteral("Plot View"));

    button->click();
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("plotPage"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Table View"));

    // The plot choice survives a change of dataset.
    view->setDataset(makeDataset("y", {3}));
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("plotPage"));

    view->setShowPlot(false);
    EXPECT_EQ(currentPage()->objectName(), QStringLiteral("tableViewPage"));
    // The icons must be compiled into the test's resources.
    for (const char *icon : {":/MainWindow/Resources/Plot-16x16.png", ":/MainWindow/Resources/Table-16x16.png",
                             ":/MainWindow/Resources/down_arrow.png"})
        EXPECT_TRUE(QFile::exists(QLatin1String(icon))) << icon;
}

TEST_F(DatasetViewTest, TheDimensionThreeChoiceSelectsTheSliceUntilTheNextEdit)
{
    Dataset *cube = makeDataset("cube", {2, 2, 3, 2});
    fillWithFlatIndex(cube);
    view->setDataset(cube);
    QAbstractItemModel *model = table()->model();

    // Item 2 of the combo sets the third slice coordinate to 2; the fourth dimension stays at 0.
    dimension3ComboBox()->setCurrentIndex(2);
    EXPECT_EQ(view->sliceIndex(), (QVector<int>{0, 0, 2, 0}));
    // Element (1, 0, 2, 0): 1·12 + 0·6 + 2·2 + 0.
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), QStringLiteral("16"));

    // Switching units redraws the table but keeps the combo choice.
    view->setUseDisplayUnits(false);
    EXPECT_EQ(dimension3ComboBox()->currentIndex(), 2);
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), QStringLiteral("16"));

    // The edit lands in the chosen slice, then the combo returns to item 0: element (1, 0, 0, 0)
    // is 1·12 = 12.
    model->setData(model->index(0, 0), QStringLiteral("99"));
    EXPECT_EQ(cube->value({0, 0, 2, 0}), 99);
    EXPECT_EQ(dimension3ComboBox()->currentIndex(), 0);
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), QStringLiteral("12"));
}

TEST_F(DatasetViewTest, AnEmptyThirdDimensionShowsCellsWithoutValues)
{
    Dataset *cube = makeDataset("cube", {2, 2, 0});
    view->setDataset(cube);
    QAbstractItemModel *model = table()->model();

    // A third dimension of length 0 gives no combo items, yet the slice index still holds a 0 for
    // it.
    EXPECT_EQ(dimension3ComboBox()->count(), 0);
    EXPECT_EQ(view->sliceIndex(), (QVector<int>{0, 0, 0}));
    EXPECT_FALSE(model->data(model->index(1, 1)).isValid());
    // The refused edit pushes nothing, which the stack count of 0 confirms.
    EXPECT_FALSE(model->setData(model->index(1, 1), QStringLiteral("1")));
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(DatasetViewTest, UsableScalesNeedRankOneAndTheDimensionsLength)
{
    Dataset *map = makeDataset("map", {2, 3, 2});
    // Two values for a dimension of length 2 and rank one: usable.
    Dataset *rows = linkScale(map, 0, "rows", {1, 2});
    // Two values for a dimension of length 3: rejected.
    linkScale(map, 1, "columns", {1, 2});
    Dataset *flat = makeDataset("flat", {1, 2});
    // Two values but rank two: rejected.
    map->scales[2] = flat;
    view->setDataset(map);

    EXPECT_EQ(view->scales[0], rows);
    EXPECT_EQ(view->scales[1], nullptr);
    EXPECT_EQ(view->scales[2], nullptr);
    QAbstractItemModel *model = table()->model();
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
    // Column 2 has no usable scale, so its header shows the one-based index 3.
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("3"));
}

TEST_F(DatasetViewTest, ZoomMovesRowsByThreeAndColumnsBySevenWithinTheLimits)
{
    view->setDataset(makeDataset("map", {4, 4}));
    QHeaderView *rows = table()->verticalHeader();
    QHeaderView *columns = table()->horizontalHeader();
    // Every step below measures from these starting sizes.
    ASSERT_EQ(rows->defaultSectionSize(), 22);
    const int width = columns->defaultSectionSize();
    ASSERT_GE(width, 50);

    struct Step
    {
        void (DatasetView::*zoom)();
        int rowHeight;
        int columnNarrowing;
    };
    // From 22, zoomIn is already at the top limit; each zoomOut takes 3 from rows and 7 from
    // columns until rows reach 10 after four steps, then a fifth does nothing, and zoomIn walks
    // back the same way.
    const Step steps[] = {
        {&DatasetView::zoomIn, 22, 0},   {&DatasetView::zoomOut, 19, 7}, {&DatasetView::zoomOut, 16, 14},
        {&DatasetView::zoomOut, 13, 21}, {&DatasetView::zoomOut, 10, 28}, {&DatasetView::zoomOut, 10, 28},
        {&DatasetView::zoomIn, 13, 21},  {&DatasetView::zoomIn, 16, 14},  {&DatasetView::zoomIn, 19, 7},
        {&DatasetView::zoomIn, 22, 0},   {&DatasetView::zoomIn, 22, 0},
    };
    int number = 0;
    for (const Step &step : steps) {
        (view.get()->*step.zoom)();
        EXPECT_EQ(rows->defaultSectionSize(), step.rowHeight) << "step " << number;
        EXPECT_EQ(columns->defaultSectionSize(), width - step.columnNarrowing) << "step " << number;
        ++number;
    }

    // A new dataset resets the zoom: rows return to 22 and a vector gets a column at least 70
    // wide.
    view->setDataset(makeDataset("vector", {4}));
    EXPECT_GE(columns->defaultSectionSize(), 70);
    EXPECT_EQ(rows->defaultSectionSize(), 22);
}

// Values whose shown texts are long: signs, leading zeros, exponents.
const std::initializer_list<double> longTextValues = {-0.0987654321, 1.234567,  -1234567.0,
                                                      -1.23456789e-5, 1.0 / 3, -8.8e-300};

struct ColumnWidthRow
{
    const char *label;
    // Of a matrix, the values are also those of its columns' scale.
    QVector<int> dims;
};

class ColumnWidth : public ViewFixture, public testing::WithParamInterface<ColumnWidthRow>
{
};

TEST_P(ColumnWidth, FitsTheValuesAndScaleValuesShown)
{
    // Each dataset here holds the six longTextValues.
    Dataset *dataset = makeDataset("values", GetParam().dims, longTextValues);
    // A matrix gets the same values as its column scale, so the headers carry long texts too.
    if (dataset->dims.size() == 2)
        linkScale(dataset, 1, "columns", longTextValues);
    // The view is shown at a fixed size so the table lays out real column widths.
    view->resize(1200, 800);
    view->show();
    view->setDataset(dataset);
    QTableView *cells = table();
    // A matrix of 1 × 6 has six columns; a vector has one.
    ASSERT_EQ(cells->model()->columnCount(), GetParam().dims.size() == 2 ? int(longTextValues.size()) : 1);
    for (int column = 0; column < cells->model()->columnCount(); ++column) {
        // The width the view chose, read before resizeColumnToContents changes it.
        const int width = cells->columnWidth(column);
        // The table's own measure of its cells and, where it shows, of the header.
        cells->resizeColumnToContents(column);
        // The view's width must be at least the table's own fit, so no text is cut.
        EXPECT_GE(width, cells->columnWidth(column)) << "column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranks, ColumnWidth,
    testing::Values(ColumnWidthRow{"Vector", {6}}, ColumnWidthRow{"Matrix", {1, 6}}),
    CaseLabel());

TEST_F(DatasetViewTest, SelectingADatasetLeavesTheActionsAndSelectingACellTakesThemOver)
{
    QObject fileBrowser;
    // Stands in as the previous owner of the edit actions, with its own connection on copy.
    editActions.owner = &fileBrowser;
    duplicateAction.setEnabled(true);
    int browserCopies = 0;
    QObject::connect(&copyAction, &QAction::triggered, &fileBrowser, [&] { ++browserCopies; });

    view->setDataset(makeDataset("map", {2, 2}));
    // Choosing a dataset alone does not take the actions from their owner.
    EXPECT_EQ(editActions.owner, &fileBrowser);
    EXPECT_TRUE(duplicateAction.isEnabled());

    selectCell(1, 1);
    // Selecting a cell makes the view the owner: duplicate and delete go off, the four copy and
    // paste actions go on.
    EXPECT_EQ(editActions.owner, view.get());
    EXPECT_FALSE(duplicateAction.isEnabled());
    EXPECT_FALSE(deleteAction.isEnabled());
    for (QAction *action : {&copyAction, &copyWithScalesAction, &pasteAction, &pasteWithScalesAction})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    copyAction.trigger();
    // The takeover cuts the previous owner's connection, so its copy handler never runs.
    EXPECT_EQ(browserCopies, 0);

    // An edit resets the table, which drops the selection and with it copy and paste.
    stack.push(new QUndoCommand(QStringLiteral("edit elsewhere")));
    EXPECT_FALSE(table()->selectionModel()->hasSelection());
    EXPECT_FALSE(copyAction.isEnabled());
    EXPECT_FALSE(pasteWithScalesAction.isEnabled());
}

TEST_F(DatasetViewTest, ReleaseDisablesAllSixAndCutsForeignConnections)
{
    int triggered = 0;
    QObject receiver;
    const QList<QAction *> all{&duplicateAction, &deleteAction, &copyAction,
                               &copyWithScalesAction, &pasteAction, &pasteWithScalesAction};
    // Every action is enabled and connected to a receiver that is not the view.
    for (QAction *action : all) {
        action->setEnabled(true);
        QObject::connect(action, &QAction::triggered, &receiver, [&] { ++triggered; });
    }
    editActions.owner = &receiver;

    editActions.release();
    for (QAction *action : all) {
        EXPECT_FALSE(action->isEnabled());
        action->setEnabled(true);
        // Actions are re-enabled before triggering so that a zero count shows the connections are
        // gone, not just that the actions were disabled.
        action->trigger();
    }
    EXPECT_EQ(triggered, 0);
    // release leaves the owner field unchanged.
    EXPECT_EQ(editActions.owner, &receiver);
}

TEST_F(DatasetViewTest, TheContextMenuOffersTheFourCopyAndPasteActions)
{
    // The copy action's first associated widget is the context menu.
    auto *menu = qobject_cast<QMenu *>(copyAction.associatedWidgets().value(0));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions(),
              (QList<QAction *>{&copyAction, &copyWithScalesAction, &pasteAction, &pasteWithScalesAction}));
}

TEST_F(DatasetViewTest, LabelsFollowTheDisplayUnitSwitch)
{
    Dataset *temperature = makeDataset("T", {2}, {300, 310});
    temperature->unit = "K";
    temperature->displayUnit = "degC";
    view->setDataset(temperature);
    EXPECT_EQ(label("datasetNameLabel")->text(), QStringLiteral("T / degC"));
    EXPECT_EQ(table()->model()->data(table()->model()->index(0, 0)).toString(), QStringLiteral("26.85"));

    view->setUseDisplayUnits(false);
    EXPECT_EQ(label("datasetNameLabel")->text(), QStringLiteral("T / K"));
    EXPECT_EQ(table()->model()->data(table()->model()->index(0, 0)).toString(), QStringLiteral("300"));
    // With no scale the label is Index even when display units are asked for.
    EXPECT_EQ(view->labelText(nullptr, true), QStringLiteral("Index"));
}

} // namespace
