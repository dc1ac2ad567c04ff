#pragma once

#include "ui_releasenotesdialog.h"

#include <QDialog>

// The built-in release notes page in a resizable web view.
class ReleaseNotesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReleaseNotesDialog(QWidget *parent = nullptr);

private:
    Ui_ReleaseNotesDialog ui;
};
