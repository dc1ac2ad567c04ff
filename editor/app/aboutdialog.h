#pragma once

#include "ui_aboutdialog.h"

#include <QDialog>

// Program name, version and rights notice; no buttons, Escape closes it.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

private:
    Ui_AboutDialog ui;
};
