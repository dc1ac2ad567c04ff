#include "groupdialog.h"

#include "editcommands.h"
#include "file.h"

GroupDialog::GroupDialog(Group *group, QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    if (!group)
        return;
    setWindowTitle(tr("Group %1").arg(group->path()));
    ui.nameLineEdit->setText(group->name);
    ui.commentLineEdit->setText(group->comment);
    // The root's name is the file name.
    if (qobject_cast<File *>(group))
        ui.nameLineEdit->setEnabled(false);
}

Group *GroupDialog::createGroup() const
{
    auto *group = new Group(ui.nameLineEdit->text());
    group->comment = ui.commentLineEdit->text();
    return group;
}

EditGroupCommand *GroupDialog::createCommand(Group *group) const
{
    return new EditGroupCommand(group, ui.nameLineEdit->text(), ui.commentLineEdit->text());
}
