/*
 * Checks that a long pasted text reaches the new object whole, for fields of several new-object
 * dialogs. Each case makes its dialog, pastes 50000 characters into the line edit named by
 * `field`, accepts the dialog and reads the field back through `created`. `created` builds the
 * object from the dialog and reads the matching part of it.
 */
#include "attribute.h"
#include "attributedialog.h"
#include "caselabel.h"
#include "dataset.h"
#include "datasetdialog.h"
#include "dialogfields.h"
#include "group.h"
#include "groupdialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <functional>
#include <memory>

namespace {

// A field of a dialog for a new object, and what the object made from the dialog holds of it.
struct NewObjectField
{
    std::string label;
    std::function<QDialog *()> dialog;
    // Object name of the QLineEdit in the dialog that takes the paste.
    const char *field;
    // Builds the object from the accepted dialog and returns the text it holds of the field.
    std::function<QString(QDialog *)> created;
};

// Owns the newly made object for the duration of the call, so it is deleted after `part` reads it,
// even if reading throws.
template <class Made>
QString takeFrom(Made *made, const std::function<QString(const Made &)> &part)
{
    const std::unique_ptr<Made> owned(made);
    return part(*owned);
}

// Two fields of the attribute dialog, plus the comment fields of the group and dataset dialogs.
const NewObjectField newObjectFields[] = {
    {"attribute_value", [] { return new AttributeDialog(nullptr); }, "valueLineEdit",
     [](QDialog *dialog) {
         return takeFrom<Attribute>(static_cast<AttributeDialog *>(dialog)->createAttribute(),
                                    [](const Attribute &made) { return made.value(); });
     }},
    {"attribute_name", [] { return new AttributeDialog(nullptr); }, "nameLineEdit",
     [](QDialog *dialog) {
         return takeFrom<Attribute>(static_cast<AttributeDialog *>(dialog)->createAttribute(),
                                    [](const Attribute &made) { return made.name; });
     }},
    {"group_comment", [] { return new GroupDialog(nullptr); }, "commentLineEdit",
     [](QDialog *dialog) {
         return takeFrom<Group>(static_cast<GroupDialog *>(dialog)->createGroup(),
                                [](const Group &made) { return made.comment; });
     }},
    {"dataset_comment", [] { return new DatasetDialog({}, nullptr); }, "commentLineEdit",
     [](QDialog *dialog) {
         return takeFrom<Dataset>(static_cast<DatasetDialog *>(dialog)->createDataset(),
                                  [](const Dataset &made) { return made.comment; });
     }},
};

class NewObjectDialogs : public testing::TestWithParam<NewObjectField>
{
};

TEST_P(NewObjectDialogs, TakeAPastedTextWhole)
{
    // The dialog has no parent, so the unique_ptr alone deletes it.
    const std::unique_ptr<QDialog> dialog(GetParam().dialog());
    const QString pasted = longText(50000);
    pasteInto(field<QLineEdit>(*dialog, GetParam().field), pasted);
    dialog->accept();

    const QString created = GetParam().created(dialog.get());
    // The sizes are compared first, so a cut text shows up as a plain length difference before the
    // long text comparison.
    EXPECT_EQ(created.size(), pasted.size());
    EXPECT_EQ(created, pasted);
}

INSTANTIATE_TEST_SUITE_P(Fields, NewObjectDialogs, testing::ValuesIn(newObjectFields), CaseLabel());

} // namespace
