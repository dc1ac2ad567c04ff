/*
 * Shows one chosen dataset either as a table of its current two-dimensional slice or as a plot,
 * under a header line that names the dataset and its dimensions and holds a combo box for the
 * index along the third dimension. updateWidgets gathers each dimension's usable scale and unit
 * conversion, choosePage switches the stacked page and reloads the table model or rebuilds the
 * plot, and updateActions attaches the shared Edit actions to this view. reset runs these three in
 * that order, and every undo stack change and every new dataset goes through it. The table model
 * and header views read the dataset, scales and conversions fields directly, so updateWidgets has
 * to fill them before they are asked.
 */
#include "datasetview.h"

#include "axisitem.h"
#include "colormap.h"
#include "dataset.h"
#include "datasetheaderview.h"
#include "datasettablemodel.h"
#include "datatabledelegate.h"
#include "editactions.h"
#include "graphicsview.h"
#include "nonuniformimage.h"
#include "plotcurveitem.h"
#include "plotitem.h"
#include "uniformimage.h"
#include "ui_datasetview.h"
#include "unitconversion.h"

#include <QAction>
#include <QGraphicsGridLayout>
#include <QGraphicsWidget>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTableView>
#include <QUndoStack>

#include <algorithm>

// Q_INIT_RESOURCE cannot stand inside a namespace.
static void initViewIcons()
{
    Q_INIT_RESOURCE(viewicons);
}

namespace {

// Default row height in pixels; zooming changes it by rowHeightStep.
constexpr int rowHeight = 22;
constexpr int rowHeaderMinimumWidth = 60;
constexpr int narrowColumnWidth = 70;
// Both widths are only floors: setDataset widens either one to valueColumnWidth when that is
// larger.
constexpr int wideColumnWidth = 50;
// The widest text that a shown value can have: six significant digits, sign and exponent.
const QString widestValueText = QStringLiteral("-8.88888e-888");
// Table tints are faint so that cell text stays readable; plot colours are nearly opaque (alpha
// out of 255).
constexpr int tableColorAlpha = 40;
constexpr int plotColorAlpha = 200;

// Needs a dimension below the dataset's rank, since it reads dims at that index.
bool isUsableScale(const Dataset *dataset, int dimension)
{
    const Dataset *scale = dataset->scales.value(dimension);
    return scale && scale->dims.size() == 1 && scale->count == dataset->dims[dimension];
}

// The viridis colours with the given opacity as stops, colour i at position i / 255.
QGradientStops viridisStops(int alpha)
{
    const QVector<QColor> &colors = viridisColors();
    QGradientStops stops;
    for (int i = 0; i < colors.size(); ++i) {
        QColor color = colors[i];
        color.setAlpha(alpha);
        // With 256 colours, colour 0 sits at 0, colour 51 at 0.2 and colour 255 at 1.
        stops.append({double(i) / (colors.size() - 1), color});
    }
    return stops;
}

ColorMap *viridisMap(int alpha, QObject *parent)
{
    auto *map = new ColorMap(parent);
    for (const QGradientStop &stop : viridisStops(alpha))
        map->setKeyValueAt(stop.first, stop.second);
    return map;
}

// The width of a column in which every value and scale value shows whole,
// with the margins the style puts around a cell's and a header's text. A
// highlighted header section shows its text in bold.
int valueColumnWidth(const QTableView *table)
{
    const QHeaderView *header = table->horizontalHeader();
    const int cellMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QFont headerFont = header->font();
    headerFont.setBold(true);
    // The wider of the plain cell text and the bold header text decides, so both fit.
    return std::max(table->fontMetrics().horizontalAdvance(widestValueText) + 2 * cellMargin,
                    QFontMetrics(headerFont).horizontalAdvance(widestValueText) + 2 * headerMargin);
}

} // namespace

DatasetView::DatasetView(QWidget *parent)
    : QWidget(parent)
    , scales(maximumRank, nullptr)
    , conversions(maximumRank, nullptr)
    , ui(std::make_unique<Ui_DatasetView>())
{
    initViewIcons();
    ui->setupUi(this);
    setAttribute(Qt::WA_MacSmallSize);

    contextMenu = new QMenu;
    ui->tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &DatasetView::showContextMenu);

    horizontalHeaderView = new DatasetHeaderView(Qt::Horizontal, ui->tableView);
    horizontalHeaderView->setHighlightSections(true);
    // The style's minimum follows the font and would stop zooming out early.
    horizontalHeaderView->setMinimumSectionSize(minimumRowHeight);
    ui->tableView->setHorizontalHeader(horizontalHeaderView);
    ui->tableView->setAttribute(Qt::WA_MacSmallSize);

    verticalHeaderView = new DatasetHeaderView(Qt::Vertical, ui->tableView);
    verticalHeaderView->setHighlightSections(true);
    verticalHeaderView->setMinimumSectionSize(minimumRowHeight);
    verticalHeaderView->setDefaultSectionSize(rowHeight);
    verticalHeaderView->setDefaultAlignment(Qt::AlignCenter);
    verticalHeaderView->setMinimumWidth(rowHeaderMinimumWidth);
    // Rows are not resized by dragging; zooming changes the default section size instead.
    verticalHeaderView->setSectionResizeMode(QHeaderView::Fixed);
    ui->tableView->setVerticalHeader(verticalHeaderView);

    tableModel = new DatasetTableModel(this);
    ui->tableView->setModel(tableModel);
    ui->tableView->setItemDelegate(new DataTableDelegate(ui->tableView));

    // A change of selection enables or disables the Edit actions.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DatasetView::updateActions);
    // Another third-dimension index only changes the page content: the plot is rebuilt or the
    // table reloaded, and the header widgets stay.
    connect(ui->dimension3ComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DatasetView::updateContent);

    buildPlotFrame();
    // Both images share one map, and the colour bar gets gradient stops at the same opacity, so
    // the bar matches the image. The table has its own fainter map.
    imageColorMap = viridisMap(plotColorAlpha, this);
    nonUniformImage->colorMap = imageColorMap;
    uniformImage->colorMap = imageColorMap;
    colorBarGradient.setStops(viridisStops(plotColorAlpha));
    // The colour bar gets a pointer to a member gradient, which lives as long as this view.
    plotItem->colorBar->setColormap(&colorBarGradient);
    tableColorMap = viridisMap(tableColorAlpha, this);
    tableModel->colorMap = tableColorMap;

    // Starts without a dataset, on the no-selection page, leaving the Edit actions alone.
    updateActionsEnabled = false;
    updateWidgets();
    choosePage();
    updateActions();
    updateActionsEnabled = true;

    // Toggling goes through setShowPlot so that showPlotChanged is emitted.
    connect(ui->togglePlotButton, &QToolButton::clicked, this, [this] { setShowPlot(!showPlot); });
}

void DatasetView::buildPlotFrame()
{
    auto *layout = new QGraphicsGridLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 5, 5, 5);
    plotItem = new PlotItem;
    layout->addItem(plotItem, 0, 0);
    curveItem = new PlotCurveItem;
    nonUniformImage = new NonUniformImage;
    uniformImage = new UniformImage;
    plotItem->addItem(curveItem);
    plotItem->addItem(nonUniformImage);
    plotItem->addItem(uniformImage);
    auto *central = new QGraphicsWidget;
    central->setLayout(layout);
    ui->graphicsView->setCentralItem(central);
}

DatasetView::~DatasetView()
{
    // The menu was made without a parent, so the view deletes it itself.
    delete contextMenu;
    // The table and the validators of its open editors ask the model, which
    // asks this view: both go while the view is whole.
    ui->tableView->setModel(nullptr);
    delete ui->tableView;
}

void DatasetView::setUndoStack(QUndoStack *stack)
{
    undoStack = stack;
    // Every undo, redo and new edit resets the whole view; this is how a cell edit reaches the
    // table.
    connect(undoStack, &QUndoStack::indexChanged, this, &DatasetView::reset);
}

void DatasetView::setEditActions(EditActions *actions)
{
    editActions = actions;
    // Only the menu entries are added here; updateActions connects the triggers.
    contextMenu->addAction(editActions->copyAction);
    contextMenu->addAction(editActions->copyWithScalesAction);
    contextMenu->addAction(editActions->pasteAction);
    contextMenu->addAction(editActions->pasteWithScalesAction);
}

void DatasetView::setDataset(Dataset *shown)
{
    dataset = shown;
    if (dataset) {
        // Data with fewer than two dimensions fills one column, which starts wider;
        // valueColumnWidth then sets the floor for both cases.
        const int width = dataset->dims.size() < 2 ? narrowColumnWidth : wideColumnWidth;
        horizontalHeaderView->setDefaultSectionSize(std::max(width, valueColumnWidth(ui->tableView)));
    }
    // The header views need the dataset to decide whether a double-click opens an editor.
    verticalHeaderView->dataset = dataset;
    horizontalHeaderView->dataset = dataset;

    // A newly selected dataset leaves the Edit actions with the file browser.
    updateActionsEnabled = false;
    reset();
    updateActionsEnabled = true;
}

QVector<int> DatasetView::sliceIndex() const
{
    // Needs a dataset. The row and column entries stay 0 here because datasetIndex overwrites
    // them.
    QVector<int> index(dataset->dims.size(), 0);
    if (index.size() >= 3)
        index[2] = std::max(ui->dimension3ComboBox->currentIndex(), 0);
    return index;
}

QString DatasetView::labelText(const Dataset *labelled, bool withUnit) const
{
    if (!labelled)
        return tr("Index");
    QString text = labelled->displayName.isEmpty() ? labelled->name : labelled->displayName;
    if (withUnit) {
        QString unit = labelled->unit;
        // The display unit is named only when display units are on and a conversion between the
        // two units exists, which is exactly when the values are shown converted.
        if (useDisplayUnits && findUnitConversion(labelled->unit, labelled->displayUnit))
            unit = labelled->displayUnit;
        if (!unit.isEmpty())
            text += QStringLiteral(" / ") + unit;
    }
    return text;
}

QRect DatasetView::selectedBlock() const
{
    // The bounding block of the selection, which may include unselected cells; a null rectangle
    // when nothing is selected.
    const QModelIndexList selected = ui->tableView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return QRect();
    int left = selected.first().column();
    int right = left;
    int top = selected.first().row();
    int bottom = top;
    for (const QModelIndex &index : selected) {
        left = std::min(left, index.column());
        right = std::max(right, index.column());
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void DatasetView::updateActions()
{
    // Suppressed during construction and while setDataset runs, so the Edit actions stay where
    // they are.
    if (!updateActionsEnabled || !editActions)
        return;
    editActions->owner = this;
    // Released before connecting, so that the connections below do not pile up on those from an
    // earlier call.
    editActions->release();

    // Paste is enabled under the same rule as copy: a dataset and a selection.
    const bool enabled = dataset && ui->tableView->selectionModel()->hasSelection();
    const struct
    {
        QAction *action;
        void (DatasetView::*handler)(bool);
        bool withScales;
    } served[] = {{editActions->copyAction, &DatasetView::copySelectionToClipboard, false},
                  {editActions->copyWithScalesAction, &DatasetView::copySelectionToClipboard, true},
                  {editActions->pasteAction, &DatasetView::pasteFromClipboard, false},
                  {editActions->pasteWithScalesAction, &DatasetView::pasteFromClipboard, true}};
    // The action is the context object, so that release() cuts these connections too.
    for (const auto &entry : served) {
        entry.action->setEnabled(enabled);
        connect(entry.action, &QAction::triggered, entry.action,
                [this, handler = entry.handler, withScales = entry.withScales] { (this->*handler)(withScales); });
    }
}

double DatasetView::toDisplay(double value, const UnitConversion *unitConversion, const Dataset *owner) const
{
    // This is the identity while display units are off or the unit has no conversion; fromDisplay
    // follows the same rule.
    if (!useDisplayUnits || !unitConversion)
        return value;
    return unitConversion->toDisplay(value, owner->relativeQuantity);
}

double DatasetView::fromDisplay(double value, const UnitConversion *unitConversion, const Dataset *owner) const
{
    if (!useDisplayUnits || !unitConversion)
        return value;
    return unitConversion->fromDisplay(value, owner->relativeQuantity);
}

void DatasetView::setUseDisplayUnits(bool use)
{
    useDisplayUnits = use;
    // reset refills the combo box, which leaves it on its first entry. Restoring the chosen index
    // afterwards fires updateContent if it differs, which shows that slice again.
    const int dimension3Index = ui->dimension3ComboBox->currentIndex();
    reset();
    ui->dimension3ComboBox->setCurrentIndex(dimension3Index);
}

void DatasetView::setShowPlot(bool show)
{
    // The widgets and page refresh even when nothing changed; only the signal depends on a change.
    const bool changed = show != showPlot;
    showPlot = show;
    updateWidgets();
    choosePage();
    if (changed)
        emit showPlotChanged(showPlot);
}

void DatasetView::zoomIn()
{
    // Zooming in stops once rows reach zoomInRowHeightLimit, and zooming out stops at
    // minimumRowHeight; rows and columns always change together.
    if (verticalHeaderView->defaultSectionSize() < zoomInRowHeightLimit)
        resizeCells(rowHeightStep, columnWidthStep);
}

void DatasetView::zoomOut()
{
    if (verticalHeaderView->defaultSectionSize() > minimumRowHeight)
        resizeCells(-rowHeightStep, -columnWidthStep);
}

void DatasetView::resizeCells(int rowHeightChange, int columnWidthChange)
{
    verticalHeaderView->setDefaultSectionSize(verticalHeaderView->defaultSectionSize() + rowHeightChange);
    horizontalHeaderView->setDefaultSectionSize(horizontalHeaderView->defaultSectionSize() + columnWidthChange);
}

void DatasetView::reset()
{
    updateWidgets();
    choosePage();
    updateActions();
}

void DatasetView::updateContent()
{
    choosePage();
}

void DatasetView::choosePage()
{
    if (!dataset) {
        ui->stackedWidget->setCurrentWidget(ui->noSelectionPage);
    } else if (showPlot) {
        ui->stackedWidget->setCurrentWidget(ui->plotPage);
        // The plot is rebuilt on each call, whereas the table only reloads its model.
        buildPlot();
    } else {
        ui->stackedWidget->setCurrentWidget(ui->tableViewPage);
        tableModel->reload();
    }
}

void DatasetView::updateWidgets()
{
    // Cleared first, so that a dataset without scales or conversions keeps none from the dataset
    // shown before.
    conversion = nullptr;
    scales.fill(nullptr);
    conversions.fill(nullptr);

    ui->datasetNameLabel->setVisible(dataset);
    if (!dataset) {
        QWidget *const headerParts[] = {ui->togglePlotButton, ui->wrtLabel,        ui->verticalDimensionLabel,
                                        ui->timesLabel,       ui->horizontalDimensionLabel,
                                        ui->atLabel,          ui->equalsLabel,     ui->dimension3Label,
                                        ui->dimension3ComboBox};
        for (QWidget *widget : headerParts)
            widget->hide();
        return;
    }

    ui->togglePlotButton->show();
    if (showPlot) {
        ui->togglePlotButton->setIcon(QIcon(QStringLiteral(":/MainWindow/Resources/Table-16x16.png")));
        ui->togglePlotButton->setToolTip(tr("Table View"));
    } else {
        ui->togglePlotButton->setIcon(QIcon(QStringLiteral(":/MainWindow/Resources/Plot-16x16.png")));
        ui->togglePlotButton->setToolTip(tr("Plot View"));
    }

    // Null when there is no conversion between the unit and the display unit; the table then shows
    // stored values.
    conversion = findUnitConversion(dataset->unit, dataset->displayUnit);
    const int rank = dataset->dims.size();
    // Dimensions beyond maximumRank get no scale and no conversion.
    for (int d = 0; d < std::min(rank, maximumRank); ++d) {
        if (isUsableScale(dataset, d)) {
            scales[d] = dataset->scales[d];
            conversions[d] = findUnitConversion(scales[d]->unit, scales[d]->displayUnit);
        }
    }

    ui->datasetNameLabel->setText(labelText(dataset, true));
    ui->wrtLabel->setVisible(rank >= 1);
    ui->verticalDimensionLabel->setVisible(rank >= 1);
    if (rank >= 1)
        ui->verticalDimensionLabel->setText(labelText(scales[0], true));
    ui->horizontalDimensionLabel->setVisible(rank >= 2);
    ui->timesLabel->setVisible(rank >= 2);
    if (rank >= 2)
        ui->horizontalDimensionLabel->setText(labelText(scales[1], true));

    const bool hasDimension3 = rank >= 3;
    ui->atLabel->setVisible(hasDimension3);
    ui->equalsLabel->setVisible(hasDimension3);
    ui->dimension3Label->setVisible(hasDimension3);
    ui->dimension3ComboBox->setVisible(hasDimension3);
    if (hasDimension3) {
        // The third dimension's label omits the unit, because each combo entry carries it.
        ui->dimension3Label->setText(labelText(scales[2], false));
        refillDimension3ComboBox();
    }
}

void DatasetView::refillDimension3ComboBox()
{
    // Blocking keeps the clear and each added item from firing updateContent.
    const QSignalBlocker blocker(ui->dimension3ComboBox);
    ui->dimension3ComboBox->clear();
    const Dataset *scale = scales[2];
    const bool converted = useDisplayUnits && conversions[2];
    for (int i = 0; i < dataset->dims[2]; ++i) {
        if (!scale) {
            // Without a scale, entries are numbered from 1, like the header sections.
            ui->dimension3ComboBox->addItem(tr("Index %1").arg(i + 1));
            continue;
        }
        QString text = QString::number(toDisplay(scale->value(i), conversions[2], scale), 'g', 6);
        const QString &unit = converted ? scale->displayUnit : scale->unit;
        // A unit is appended only when the stored unit is non-empty. With display units and a
        // conversion, the display unit is shown in its place.
        if (!scale->unit.isEmpty())
            text += QLatin1Char(' ') + unit;
        ui->dimension3ComboBox->addItem(text);
    }
}

void DatasetView::showContextMenu(const QPoint &pos)
{
    // A scroll area reports the request position in viewport coordinates, hence the mapping from
    // the viewport.
    contextMenu->popup(ui->tableView->viewport()->mapToGlobal(pos));
}
