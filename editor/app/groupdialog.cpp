/*
 * Fills the dialog with a group's name and comment, or leaves the fields empty for a new group. It
 * then turns what was typed into either a new Group or an edit command for an existing one. The
 * root file's name field stays disabled.
 */
#include "groupdialog.h"

#include "editcommands.h"
#include "file.h"

GroupDialog::GroupDialog(Group *group, QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    holdWholeTexts(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    // Without a group, the fields stay empty and the window title stays as set up.
    if (!group)
        return;
    setWindowTitle(tr("Group %1").arg(group->path()));
    name.showIn(ui.nameLineEdit, group->name);
    comment.showIn(ui.commentLineEdit, group->comment);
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
    return new EditGroupCommand(group, name.takeFrom(ui.nameLineEdit), comment.takeFrom(ui.commentLineEdit));
}
