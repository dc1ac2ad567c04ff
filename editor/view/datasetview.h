#pragma once

#include <QLinearGradient>
#include <QRect>
#include <QVector>
#include <QWidget>

#include <memory>

class ColorMap;
class Dataset;
class DatasetHeaderView;
class DatasetTableModel;
class NonUniformImage;
class PlotCurveItem;
class PlotItem;
class QMenu;
class QUndoStack;
class Ui_DatasetView;
class UniformImage;
struct EditActions;
struct UnitConversion;

// Right-hand pane of a document window: the selected dataset as a table of a
// two-dimensional slice or as a plot, with a header line naming it. It learns
// of every change of the tree through the window's undo stack.
class DatasetView : public QWidget
{
    Q_OBJECT

public:
    // The size of `scales` and `conversions`: the most dimensions the view serves.
    static constexpr int maximumRank = 32;

    explicit DatasetView(QWidget *parent = nullptr);
    ~DatasetView() override;

    void setUndoStack(QUndoStack *stack);
    void setEditActions(EditActions *actions);
    void setDataset(Dataset *dataset);

    // One coordinate per dimension: the dimension-3 choice in entry 2, zeros
    // elsewhere. Callers fill in row and column.
    QVector<int> sliceIndex() const;
    QString labelText(const Dataset *labelled, bool withUnit) const;
    // Bounding rectangle of the selected cells (x along columns); null when none.
    QRect selectedBlock() const;
    // Takes the shared Edit actions over and enables copy and paste when cells are selected.
    void updateActions();
    // Fills the plot page with the current slice: a line, a curve or an image.
    void buildPlot();

    // A value of `owner` (the dataset or one of its scales) in display units
    // and back; unchanged while display units are off or without a conversion.
    double toDisplay(double value, const UnitConversion *unitConversion, const Dataset *owner) const;
    double fromDisplay(double value, const UnitConversion *unitConversion, const Dataset *owner) const;

signals:
    // The view switched between its table and its plot, also through its own button.
    void showPlotChanged(bool showPlot);

public slots:
    void setUseDisplayUnits(bool useDisplayUnits);
    void setShowPlot(bool showPlot);
    void zoomIn();
    void zoomOut();

private slots:
    void reset();
    void updateWidgets();
    void updateContent();
    void showContextMenu(const QPoint &pos);
    void copySelectionToClipboard(bool withScales);
    void pasteFromClipboard(bool withScales);

private:
    void choosePage();
    void refillDimension3ComboBox();
    void resizeCells(int rowHeightChange, int columnWidthChange);
    void buildPlotFrame();
    void plotScalar(const QVector<int> &index);
    void plotCurve();
    void plotImage(const QVector<int> &index);
    QVector<double> scaleValues(int dimension) const;
    // Flat index of row 0, column 0 of the current slice, and the steps of a row and a column.
    struct SliceLayout
    {
        qint64 base = 0;
        qint64 rowStride = 0;
        qint64 columnStride = 0;
    };
    SliceLayout sliceLayout(const QVector<int> &index) const;
    void readSliceRow(const SliceLayout &slice, int row, double *out) const;

public:
    // Read by the table model, its headers, copy and paste and the plot;
    // written only by the view.
    Dataset *dataset = nullptr;
    QVector<Dataset *> scales;
    const UnitConversion *conversion = nullptr;
    QVector<const UnitConversion *> conversions;
    bool useDisplayUnits = true;
    QUndoStack *undoStack = nullptr;
    PlotItem *plotItem;
    PlotCurveItem *curveItem;
    NonUniformImage *nonUniformImage;
    UniformImage *uniformImage;

private:
    static constexpr int minimumRowHeight = 10;
    static constexpr int zoomInRowHeightLimit = 20;
    static constexpr int rowHeightStep = 3;
    static constexpr int columnWidthStep = 7;

    bool updateActionsEnabled = true;
    std::unique_ptr<Ui_DatasetView> ui;
    QMenu *contextMenu;
    DatasetTableModel *tableModel;
    EditActions *editActions = nullptr;
    DatasetHeaderView *verticalHeaderView;
    DatasetHeaderView *horizontalHeaderView;
    bool showPlot = false;
    ColorMap *imageColorMap;
    ColorMap *tableColorMap;
    QLinearGradient colorBarGradient;
};
