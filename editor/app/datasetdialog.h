#pragma once

#include "storedtext.h"
#include "ui_datasetdialog.h"

#include <QDialog>
#include <QList>
#include <QVector>

class Dataset;
class EditDatasetCommand;

// Every property of a new dataset, or of an existing one except its element type.
class DatasetDialog : public QDialog
{
    Q_OBJECT

public:
    // Without a dataset the dialog describes a new one. The scales are those
    // the scale boxes offer, in their order.
    DatasetDialog(QList<Dataset *> availableScales, Dataset *dataset, QWidget *parent = nullptr);

    void setAvailableScales(QList<Dataset *> scales);

    // Owned by the caller.
    Dataset *createDataset() const;
    EditDatasetCommand *createCommand(Dataset *dataset) const;

public slots:
    void on_dimensionsSpinBox_valueChanged(int n);
    void updateDisplayUnit(const QString &unit);

private slots:
    void refuseOversizedShape();

private:
    QVector<int> extents() const;
    QVector<Dataset *> chosenScales() const;
    void fillFromDataset();

    Ui_DatasetDialog ui;
    StoredText name;
    StoredText comment;
    StoredText unit;
    StoredText displayUnit;
    StoredText displayName;
    QList<Dataset *> availableScales;
    Dataset *dataset;
};
