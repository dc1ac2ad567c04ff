#pragma once

#include "dataset.h"
#include "datasetview.h"
#include "standaloneeditactions.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QUndoStack>

#include <initializer_list>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QTableView;

// A message box that the code under test opened, as the test answered it.
struct AnsweredBox
{
    QString title;
    QString text;
};

// A dataset view wired as a document window wires it: an undo stack, the six
// shared Edit actions, and datasets that live as long as the fixture.
class ViewFixture : public testing::Test, public StandaloneEditActions
{
public:
    ViewFixture();
    ~ViewFixture() override;

    Dataset *makeDataset(const QString &name, const QVector<int> &dims, std::initializer_list<double> values = {},
                         Dataset::DataType type = Dataset::Float64);
    // A rank-1 scale linked to `dimension` of `dataset`.
    Dataset *linkScale(Dataset *dataset, int dimension, const QString &name, std::initializer_list<double> values);
    // Fills every element with its flat index, so each cell names its position.
    static void fillWithFlatIndex(Dataset *dataset);

    QTableView *table() const;
    QLabel *label(const char *objectName) const;
    QComboBox *dimension3ComboBox() const;
    QWidget *currentPage() const;
    void select(int top, int left, int bottom, int right);
    void selectCell(int row, int column) { select(row, column, row, column); }

    // From now on answers every message box with `answer` and records it in `boxes`.
    void answerBoxesWith(QMessageBox::StandardButton answer);

    std::vector<std::unique_ptr<Dataset>> datasets;
    QUndoStack stack;
    std::unique_ptr<DatasetView> view;
    QList<AnsweredBox> boxes;
    QTimer boxTimer;
    QMessageBox::StandardButton boxAnswer = QMessageBox::NoButton;
};
