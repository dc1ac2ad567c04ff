/*
 * Fills two line edits from an attribute, if one is given, and turns what they hold into a new
 * attribute or into an undoable edit of an existing one.
 */
#include "attributedialog.h"

#include "attribute.h"
#include "editcommands.h"

AttributeDialog::AttributeDialog(Attribute *attribute, QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    holdWholeTexts(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    // A new attribute keeps the title and the empty fields that the form gives.
    if (!attribute)
        return;
    const Object *holder = attribute->parent();
    // One replacement after the other: a "%2" in the name takes the holder's path too.
    setWindowTitle(tr("Attribute %1 in %2").arg(attribute->name).arg(holder ? holder->path() : QString()));
    name.showIn(ui.nameLineEdit, attribute->name);
    value.showIn(ui.valueLineEdit, attribute->value());
}

Attribute *AttributeDialog::createAttribute() const
{
    return new Attribute(ui.nameLineEdit->text(), ui.valueLineEdit->text());
}

EditAttributeCommand *AttributeDialog::createCommand(Attribute *attribute) const
{
    // The command reads the old name and value from the attribute itself, so only the new texts
    // are passed here.
    return new EditAttributeCommand(attribute, name.takeFrom(ui.nameLineEdit), value.takeFrom(ui.valueLineEdit));
}
