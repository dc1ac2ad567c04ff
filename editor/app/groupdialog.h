#pragma once

#include "storedtext.h"
#include "ui_groupdialog.h"

#include <QDialog>

class EditGroupCommand;
class Group;

// Name and comment of a new group, or of an existing one to edit.
class GroupDialog : public QDialog
{
    Q_OBJECT

public:
    // Without a group the dialog describes a new one.
    explicit GroupDialog(Group *group, QWidget *parent = nullptr);

    // Owned by the caller.
    Group *createGroup() const;
    EditGroupCommand *createCommand(Group *group) const;

private:
    Ui_GroupDialog ui;
    StoredText name;
    StoredText comment;
};
