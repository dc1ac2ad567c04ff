/*
 * Edits every property of a dataset through a form that shows at most three dimensions. The
 * constructor fills the unit and scale lists, connects the shape checks, and then loads an
 * existing dataset's values into the form. The OK button stays disabled while the type and extents
 * give a shape that is too large. extents() and chosenScales() read the shape and the scale links
 * back, keeping any dimensions past the third from the dataset. createDataset() and
 * createCommand() turn the form into a new dataset or an undoable edit. In each scale box, entry 0
 * is the empty "no scale" entry.
 */
#include "datasetdialog.h"

#include "dataset.h"
#include "editcommands.h"
#include "unitconversion.h"

#include <QCompleter>
#include <QPushButton>

#include <algorithm>

namespace {

// The dialog shows at most this many dimensions.
constexpr int shownDimensions = 3;

} // namespace

DatasetDialog::DatasetDialog(QList<Dataset *> availableScales, Dataset *dataset, QWidget *parent)
    : QDialog(parent)
    , dataset(dataset)
{
    ui.setupUi(this);
    holdWholeTexts(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    // Units differ by case alone ("s" and "S"): complete and match them as typed.
    for (QComboBox *box : {ui.unitComboBox, ui.displayUnitComboBox})
        box->completer()->setCaseSensitivity(Qt::CaseSensitive);
    ui.unitComboBox->addItems(allUnits());
    // Adding items selects the first unit, so the edit text is cleared again and a new dataset
    // starts with no unit.
    ui.unitComboBox->setEditText(QString());
    // Lays out the size and scale rows as for no dimensions. Later changes of the spin box reach
    // this slot through the form's by-name connection.
    on_dimensionsSpinBox_valueChanged(0);
    setAvailableScales(availableScales);
    // Connected only now, so that the steps above leave the display units empty.
    connect(ui.unitComboBox, &QComboBox::currentTextChanged, this, &DatasetDialog::updateDisplayUnit);

    // The type and each extent can both push the shape past the limit, so any change to them
    // rechecks it.
    connect(ui.typeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DatasetDialog::refuseOversizedShape);
    for (QSpinBox *box : {ui.dimensionsSpinBox, ui.dim1SpinBox, ui.dim2SpinBox, ui.dim3SpinBox})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &DatasetDialog::refuseOversizedShape);

    if (dataset)
        fillFromDataset();
}

// This runs after the scale boxes are filled and after updateDisplayUnit is connected, and both of
// these are needed below.
void DatasetDialog::fillFromDataset()
{
    setWindowTitle(tr("Dataset %1").arg(dataset->path()));
    ui.typeComboBox->setCurrentIndex(dataset->type);
    // An existing dataset keeps its element type, and createCommand() passes no type.
    ui.typeComboBox->setEnabled(false);
    const int rank = dataset->dims.size();
    // The rank is set before the sizes, so that the size boxes it reveals are already visible when
    // their values are set.
    ui.dimensionsSpinBox->setValue(rank);
    QSpinBox *const sizeBoxes[] = {ui.dim1SpinBox, ui.dim2SpinBox, ui.dim3SpinBox};
    for (int d = 0; d < std::min(rank, shownDimensions); ++d)
        sizeBoxes[d]->setValue(dataset->dims[d]);
    name.showIn(ui.nameLineEdit, dataset->name);
    comment.showIn(ui.commentLineEdit, dataset->comment);
    // Setting the unit text fires updateDisplayUnit, which refills the display-unit list for that
    // unit before the stored display unit is shown.
    unit.showIn(ui.unitComboBox->lineEdit(), dataset->unit);
    displayUnit.showIn(ui.displayUnitComboBox->lineEdit(), dataset->displayUnit);
    ui.relativeQuantityCheckBox->setChecked(dataset->relativeQuantity);
    ui.scaleCheckBox->setChecked(dataset->isScale);
    displayName.showIn(ui.displayNameLineEdit, dataset->displayName);
    QComboBox *const scaleBoxes[] = {ui.scale1ComboBox, ui.scale2ComboBox, ui.scale3ComboBox};
    const QVector<Dataset *> links = dataset->scaleLinks();
    for (int d = 0; d < std::min(rank, shownDimensions); ++d) {
        // A missing link gives null and leaves the empty entry. A scale that is not offered gives
        // indexOf -1, and -1 plus one selects entry 0, the empty entry.
        if (Dataset *scale = links.value(d, nullptr))
            scaleBoxes[d]->setCurrentIndex(availableScales.indexOf(scale) + 1);
    }
}

void DatasetDialog::setAvailableScales(QList<Dataset *> scales)
{
    // Entry k of each box stands for availableScales[k - 1], so this list and the box order must
    // stay in step.
    availableScales = scales;
    QStringList texts{QString()};
    for (const Dataset *scale : availableScales) {
        // Shown by path, with the display name in brackets if there is one, for example "/g/t
        // (time)".
        QString text = scale->path();
        if (!scale->displayName.isEmpty())
            text += QStringLiteral(" (") + scale->displayName + QLatin1Char(')');
        texts << text;
    }
    for (QComboBox *box : {ui.scale1ComboBox, ui.scale2ComboBox, ui.scale3ComboBox}) {
        // Clearing resets each box's choice, so after a new list the scales must be chosen again.
        box->clear();
        box->addItems(texts);
    }
}

// Each rank shows or enables one more row. With n = 2 the first two rows are enabled and the
// second size box is shown, while the third row stays hidden.
void DatasetDialog::on_dimensionsSpinBox_valueChanged(int n)
{
    ui.dim1SpinBox->setEnabled(n > 0);
    if (n == 0)
        ui.dim1SpinBox->setValue(1);
    ui.dimension1Label->setEnabled(n > 0);
    ui.scale1ComboBox->setEnabled(n > 0);
    ui.times1Label->setVisible(n > 1);
    ui.dim2SpinBox->setVisible(n > 1);
    ui.dimension2Label->setEnabled(n > 1);
    ui.scale2ComboBox->setEnabled(n > 1);
    ui.times2Label->setVisible(n > 2);
    ui.dim3SpinBox->setVisible(n > 2);
    ui.dimension3Label->setEnabled(n > 2);
    ui.scale3ComboBox->setEnabled(n > 2);
}

// Refilling the list would replace the edit text, so what the user typed is kept and put back. The
// empty entry at index 0 allows no display unit.
void DatasetDialog::updateDisplayUnit(const QString &unit)
{
    const QString typed = ui.displayUnitComboBox->currentText();
    ui.displayUnitComboBox->clear();
    ui.displayUnitComboBox->addItems(displayUnitsOf(unit));
    ui.displayUnitComboBox->insertItem(0, QString());
    ui.displayUnitComboBox->setEditText(typed);
}

void DatasetDialog::refuseOversizedShape()
{
    // One value buffer holds less than 2 GiB; a larger shape could not be made.
    const bool fits = Dataset::shapeFits(Dataset::DataType(ui.typeComboBox->currentIndex()), extents());
    QPushButton *ok = ui.buttonBox->button(QDialogButtonBox::Ok);
    ok->setEnabled(fits);
    ok->setToolTip(fits ? QString() : tr("The dataset would hold 2 GiB of values or more."));
}

// Reads one size for each dimension up to the rank. For a dataset with dims {2, 3, 4, 5} the boxes
// give {2, 3, 4}, and the 5 is taken from the dataset.
QVector<int> DatasetDialog::extents() const
{
    const int sizes[] = {ui.dim1SpinBox->value(), ui.dim2SpinBox->value(), ui.dim3SpinBox->value()};
    QVector<int> extents;
    for (int d = 0; d < ui.dimensionsSpinBox->value(); ++d)
        extents << sizes[d];
    // A dataset of more dimensions than the dialog shows keeps the rest.
    if (dataset && extents.size() == shownDimensions)
        extents += dataset->dims.mid(shownDimensions);
    return extents;
}

QVector<Dataset *> DatasetDialog::chosenScales() const
{
    const QComboBox *const scaleBoxes[] = {ui.scale1ComboBox, ui.scale2ComboBox, ui.scale3ComboBox};
    QVector<Dataset *> scales;
    for (int d = 0; d < ui.dimensionsSpinBox->value(); ++d) {
        const int k = scaleBoxes[d]->currentIndex();
        // value() gives null for an index past the end of the list.
        scales << (k > 0 ? availableScales.value(k - 1, nullptr) : nullptr);
    }
    // Links past the third dimension come from the dataset, as extents() does with sizes, so both
    // vectors have the same length.
    if (dataset && scales.size() == shownDimensions)
        scales += dataset->scaleLinks().mid(shownDimensions);
    return scales;
}

Dataset *DatasetDialog::createDataset() const
{
    auto *created = new Dataset(ui.nameLineEdit->text(), Dataset::DataType(ui.typeComboBox->currentIndex()),
                                extents());
    created->comment = ui.commentLineEdit->text();
    created->unit = ui.unitComboBox->currentText();
    created->displayUnit = ui.displayUnitComboBox->currentText();
    created->relativeQuantity = ui.relativeQuantityCheckBox->isChecked();
    // The display name is taken only for a scale. Otherwise the text in its field is dropped.
    if (ui.scaleCheckBox->isChecked()) {
        created->isScale = true;
        created->displayName = ui.displayNameLineEdit->text();
    }
    created->scales = chosenScales();
    return created;
}

EditDatasetCommand *DatasetDialog::createCommand(Dataset *dataset) const
{
    // Unlike createDataset(), this passes the scale flag and display name as they stand. The
    // command reads the old values from the dataset and resizes the scales to the new rank.
    return new EditDatasetCommand(dataset, extents(), name.takeFrom(ui.nameLineEdit),
                                  comment.takeFrom(ui.commentLineEdit), unit.takeFrom(ui.unitComboBox->lineEdit()),
                                  displayUnit.takeFrom(ui.displayUnitComboBox->lineEdit()),
                                  ui.relativeQuantityCheckBox->isChecked(), ui.scaleCheckBox->isChecked(),
                                  displayName.takeFrom(ui.displayNameLineEdit), chosenScales());
}
