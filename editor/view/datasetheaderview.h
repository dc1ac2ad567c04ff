#pragma once

#include <QHeaderView>

class Dataset;
class QLineEdit;

// Row or column header of the dataset table. Double-clicking a section of a
// dimension with a usable scale edits that scale value in place.
class DatasetHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    DatasetHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

    Dataset *dataset = nullptr;

private slots:
    void editHeader(int section);
    void doneEditing();

private:
    void closeEditor();

    QLineEdit *editor;
    int section = 0;
};
