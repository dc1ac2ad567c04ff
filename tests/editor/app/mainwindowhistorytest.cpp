/*
 * Tests that loading a file into a window starts a new undo history. For each HistoryCase, the
 * window loads a three-dataset tree, applies one edit and saves it. Another program then rewrites
 * the file, and the window reloads it without asking. After that, undo and redo must be disabled,
 * undo must change nothing, and the next save must write exactly what the window shows. Trees are
 * compared as text dumps, so a change anywhere in the tree shows up as a mismatch.
 */
#include "caselabel.h"
#include "file.h"
#include "filereader.h"
#include "fileformats.h"
#include "treedump.h"
#include "treefromlines.h"
#include "windowfixture.h"

#include "dialogfields.h"
#include "qtprinters.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QSpinBox>

#include <memory>

// Every load starts the document's undo history afresh: an undo after a
// reload would act on the tree it replaced, which the window no longer shows.
namespace {

// Builds a three-dataset tree description whose /rev value n marks the revision; /m is 3x4, with
// the values 1 to 12 in order.
QStringList revision(int n)
{
    return {QStringLiteral("D /rev dims=1 data=%1").arg(n), QStringLiteral("D /scalar data=7"),
            QStringLiteral("D /m dims=3x4 data=1,2,3,4,5,6,7,8,9,10,11,12")};
}

QString dumpOfFile(const QString &path)
{
    // The reader is chosen by the file's path; reading runs synchronously before the root is
    // taken.
    const std::unique_ptr<FileReader> reader(createFileReader(path));
    reader->read();
    // The unique_ptr takes ownership of the tree the reader built, so it is freed after the dump.
    const std::unique_ptr<File> root(reader->root);
    // A failed read returns a message that cannot equal any dump, so comparisons fail with the
    // reader's error shown instead of crashing on a null root.
    return root ? dumpTree(root.get()) : QStringLiteral("unreadable: ") + reader->errorString;
}

enum class Edit { DeleteScalar, ReshapeInTheDatasetDialog };

// One test case: the edit to make, and the tree the other program writes afterwards, which is the
// edited tree with /rev raised to 1.
struct HistoryCase
{
    std::string label;
    Edit edit;
    // What another program then writes: the edited document with /rev = 1.
    QStringList rewritten;
};

class HistoryAfterReload : public WindowFixture, public testing::WithParamInterface<HistoryCase>
{
protected:
    // Before each case, revision 0 is written, the window is shown and the load is waited for, so
    // every edit starts from the same clean tree.
    void SetUp() override
    {
        path = writeDataFile(QStringLiteral("doc.vrx"), revision(0));
        window.show();
        loadAndWait(window, path);
    }

    void edit()
    {
        switch (GetParam().edit) {
        case Edit::DeleteScalar:
            select(window, QStringLiteral("/scalar"));
            action(window, "actionDelete")->trigger();
            break;
        case Edit::ReshapeInTheDatasetDialog:
            // The fill callback is set before the trigger because the dataset dialog opens during
            // it; it sets the shape to 2x5, which holds 10 of the 12 values.
            dialogs.fill = [](QDialog *dialog) {
                field<QSpinBox>(*dialog, "dim1SpinBox")->setValue(2);
                field<QSpinBox>(*dialog, "dim2SpinBox")->setValue(5);
            };
            select(window, QStringLiteral("/m"));
            fileView(window)->findChild<QAction *>(QStringLiteral("propertiesAction"))->trigger();
            break;
        }
    }

    // Index 0 is undo and index 1 is redo, matching the layout that the form test checks.
    QAction *editMenuAction(int index) const
    {
        return window.findChild<QMenu *>(QStringLiteral("editMenu"))->actions()[index];
    }

    QString path;
    MainWindow window;
};

TEST_P(HistoryAfterReload, IsEmptyAndTheNextSaveWritesWhatTheWindowShows)
{
    edit();
    ASSERT_TRUE(window.isWindowModified());
    const QString edited = dumpTree(document(window));
    // The edit must really change the tree, or the later comparisons could not tell an undone edit
    // from none.
    ASSERT_NE(edited, dumpTree(std::unique_ptr<File>(buildTree(revision(0))).get()));
    action(window, "actionSave")->trigger();
    // The save writes the edited tree, so the window is clean before the outside rewrite.
    ASSERT_EQ(dumpOfFile(path), edited);

    // Another program rewrites the file; the clean document follows it.
    const QString source = writeDataFile(QStringLiteral("source.vrx"), GetParam().rewritten);
    const QString reloaded = dumpOfFile(source);
    // After the rewrite, the loop waits until the window is enabled again and shows the new
    // content; a clean document follows the file without a prompt.
    ASSERT_TRUE(rewriteSlowly(source, path));
    ASSERT_TRUE(waitFor([&] { return window.isEnabled() && dumpTree(document(window)) == reloaded; }));

    QAction *undo = editMenuAction(0);
    QAction *redo = editMenuAction(1);
    EXPECT_FALSE(undo->isEnabled()) << undo->text().toStdString();
    EXPECT_FALSE(redo->isEnabled()) << redo->text().toStdString();
    // Undo is triggered even though it is disabled; the document must stay unmodified and
    // unchanged.
    undo->trigger();
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(dumpTree(document(window)), reloaded);

    action(window, "actionSave")->trigger();
    EXPECT_EQ(dumpOfFile(path), dumpTree(document(window)));
    // Every dialog that opened during the test must have had an answer ready.
    EXPECT_EQ(dialogs.unanswered, 0);
}

// The delete case writes the tree without /scalar; the reshape case writes /m as 2x5 with the
// first 10 of its 12 values.
INSTANTIATE_TEST_SUITE_P(Edits, HistoryAfterReload,
                         testing::Values(HistoryCase{"delete", Edit::DeleteScalar,
                                                     {QStringLiteral("D /rev dims=1 data=1"),
                                                      QStringLiteral("D /m dims=3x4 data=1,2,3,4,5,6,7,8,9,10,11,12")}},
                                         HistoryCase{"reshape_3x4_to_2x5", Edit::ReshapeInTheDatasetDialog,
                                                     {QStringLiteral("D /rev dims=1 data=1"), QStringLiteral("D /scalar data=7"),
                                                      QStringLiteral("D /m dims=2x5 data=1,2,3,4,5,6,7,8,9,10")}}),
                         CaseLabel());

} // namespace
