/*
 * Builds the view fixture. A DatasetView is wired to the fixture's undo stack and edit actions,
 * and the datasets are owned by the fixture. Child widgets of the view are found by object name,
 * with helpers to select cells. A polling timer answers modal message boxes and records each one.
 * Teardown stops that timer, destroys the view before clearing the stack, and restores the C
 * locale.
 */
#include "viewfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

ViewFixture::ViewFixture()
{
    // The C locale makes locale-dependent number texts match the tests' literals on any machine.
    QLocale::setDefault(QLocale::c());
    view = std::make_unique<DatasetView>();
    view->setUndoStack(&stack);
    view->setEditActions(&editActions);
}

ViewFixture::~ViewFixture()
{
    boxTimer.stop();
    // The view goes first; datasets, declared before the stack and the view, are destroyed after
    // both.
    view.reset();
    stack.clear();
    QLocale::setDefault(QLocale::c());
}

Dataset *ViewFixture::makeDataset(const QString &name, const QVector<int> &dims, std::initializer_list<double> values,
                                  Dataset::DataType type)
{
    datasets.push_back(std::make_unique<Dataset>(name, type, dims));
    Dataset *dataset = datasets.back().get();
    // Values fill elements in flat-index order. Elements beyond the list keep what the constructor
    // gave them.
    int index = 0;
    for (double value : values)
        dataset->storeValue(dataset->indexToCoordinates(index++), value);
    dataset->updateStatistics();
    return dataset;
}

Dataset *ViewFixture::linkScale(Dataset *dataset, int dimension, const QString &name,
                                std::initializer_list<double> values)
{
    // The scale is a Float64 with one element per value.
    Dataset *scale = makeDataset(name, {int(values.size())}, values);
    scale->isScale = true;
    dataset->scales[dimension] = scale;
    return scale;
}

void ViewFixture::fillWithFlatIndex(Dataset *dataset)
{
    for (int i = 0; i < dataset->count; ++i)
        dataset->storeValue(dataset->indexToCoordinates(i), i);
    dataset->updateStatistics();
}

QTableView *ViewFixture::table() const
{
    return view->findChild<QTableView *>(QStringLiteral("tableView"));
}

QLabel *ViewFixture::label(const char *objectName) const
{
    return view->findChild<QLabel *>(QLatin1String(objectName));
}

QComboBox *ViewFixture::dimension3ComboBox() const
{
    return view->findChild<QComboBox *>(QStringLiteral("dimension3ComboBox"));
}

QWidget *ViewFixture::currentPage() const
{
    return view->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget();
}

void ViewFixture::select(int top, int left, int bottom, int right)
{
    QAbstractItemModel *model = table()->model();
    table()->selectionModel()->select(QItemSelection(model->index(top, left), model->index(bottom, right)),
                                      QItemSelectionModel::Select);
}

void ViewFixture::answerBoxesWith(QMessageBox::StandardButton answer)
{
    boxAnswer = answer;
    // While the timer runs, a new call only changes the answer, so the slot is connected once per
    // start.
    if (boxTimer.isActive())
        return;
    // Every 10 ms, a QMessageBox that is the active modal widget and has the answer's button is
    // recorded, then that button is clicked. Other modal widgets are left alone.
    QObject::connect(&boxTimer, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->button(boxAnswer))
            return;
        boxes.append({box->windowTitle(), box->text()});
        box->button(boxAnswer)->click();
    });
    boxTimer.start(10);
}
