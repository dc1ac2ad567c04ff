/*
 * Sets up the about dialog from its form and resource at a fixed size, without a help button, and
 * shows the application's version in it.
 */
#include "aboutdialog.h"

#include <QCoreApplication>

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    Q_INIT_RESOURCE(about);
    ui.setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    // Always exactly the size the contents need.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui.versionLabel->setText(tr("Version %1").arg(QCoreApplication::applicationVersion()));
}
