#pragma once

#include "storedtext.h"
#include "ui_attributedialog.h"

#include <QDialog>

class Attribute;
class EditAttributeCommand;

// Name and value of a new attribute, or of an existing one to edit.
class AttributeDialog : public QDialog
{
    Q_OBJECT

public:
    // Without an attribute the dialog describes a new one.
    explicit AttributeDialog(Attribute *attribute, QWidget *parent = nullptr);

    // Owned by the caller.
    Attribute *createAttribute() const;
    EditAttributeCommand *createCommand(Attribute *attribute) const;

private:
    Ui_AttributeDialog ui;
    StoredText name;
    StoredText value;
};
