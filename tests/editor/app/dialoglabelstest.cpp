/*
 * Each case's factory builds a dialog, which is shown and waited on until its window is exposed.
 * Every visible label with text is then checked against the size the layout gave it. A case whose
 * dialog has no label at all fails on the empty list.
 */
#include "aboutdialog.h"
#include "attributedialog.h"
#include "caselabel.h"
#include "dataset.h"
#include "datasetdialog.h"
#include "groupdialog.h"

#include "qtprinters.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Every label of every dialog shows its whole text at the dialog's default size.
namespace {

struct DialogCase
{
    const char *label;
    std::function<QDialog *()> make;
};

class DialogLabels : public testing::TestWithParam<DialogCase>
{
};

TEST_P(DialogLabels, NoneIsCutAtTheDefaultSize)
{
    const std::unique_ptr<QDialog> dialog(GetParam().make());
    dialog->show();
    // Label geometry is read only after exposure, once the layout has placed the labels.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel *label : labels) {
        if (!label->isVisibleTo(dialog.get()) || label->text().isEmpty())
            continue;
        // A wrapped label can shrink in width by growing in height, so its need is the narrowest
        // width plus the height its text takes at the width it actually got. An unwrapped label
        // needs its full size hint.
        const QSize needed = label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                                               : label->sizeHint();
        EXPECT_LE(needed.width(), label->width()) << label->objectName().toStdString() << " \""
                                                  << label->text().toStdString() << "\" ";
        EXPECT_LE(needed.height(), label->height()) << label->objectName().toStdString() << " \""
                                                    << label->text().toStdString() << "\"";
    }
}

// A function-local static is built on the first call and lives to program end, so every dialog
// built from it can keep the pointer.
Dataset *scale()
{
    static Dataset time(QStringLiteral("time"), Dataset::Float64, {3});
    return &time;
}

Dataset *cube()
{
    static Dataset values(QStringLiteral("values"), Dataset::Float32, {3, 4, 5});
    return &values;
}

// CaseLabel turns each case's label into its test name.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogLabels,
    testing::Values(DialogCase{"NewGroup", [] { return new GroupDialog(nullptr); }},
                    DialogCase{"NewAttribute", [] { return new AttributeDialog(nullptr); }},
                    DialogCase{"NewDataset", [] { return new DatasetDialog({scale()}, nullptr); }},
                    DialogCase{"EditDataset", [] { return new DatasetDialog({scale()}, cube()); }},
                    // The release-notes dialog holds only its page, no label.
                    DialogCase{"About", [] { return new AboutDialog; }}),
    CaseLabel());

} // namespace
