#include "releasenotesdialog.h"

ReleaseNotesDialog::ReleaseNotesDialog(QWidget *parent) : QDialog(parent)
{
    Q_INIT_RESOURCE(releasenotes);
    // The web view starts loading the page as the form is built.
    ui.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}
