/*
 * Tests how selecting an object in a window loaded with `sample` drives the Edit actions, the
 * dataset view and the plot toggle. `SetUp` shows the window and waits for the load, so every test
 * starts with all four sample objects present. `enabledEditActions` reports the enabled actions in
 * a fixed order, so it can be compared with a whole expected list. One test calls the window's
 * `itemSelected` slot by name instead of going through the tree.
 */
#include "dataset.h"
#include "datasetview.h"
#include "file.h"
#include "fileview.h"
#include "object.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QToolButton>
#include <QTreeView>
#include <QUndoStack>

// What the window does with the selected object: the Edit actions it offers
// and the dataset it shows.
namespace {

// `/a` and `/m` are top-level datasets, `/m` two-dimensional; `/g` is a group that holds `/g/b`.
const QStringList sample = {"D /a dims=3 data=1,2,3", "G /g", "D /g/b dims=2 data=4,5",
                            "D /m dims=2x2 data=1,2,3,4"};

class WindowSelection : public WindowFixture
{
protected:
    void SetUp() override
    {
        window.show();
        loadAndWait(window, writeDataFile(QStringLiteral("doc.vrx"), sample));
    }

    QStringList enabledEditActions() const
    {
        QStringList enabled;
        // The order of these names fixes the order of the returned list, which the tests compare
        // element by element.
        for (const char *name : {"actionDuplicate", "actionDelete", "actionCopy"}) {
            if (action(window, name)->isEnabled())
                enabled << QString::fromLatin1(name);
        }
        return enabled;
    }

    QUndoStack *undoStack() const { return window.findChild<QUndoStack *>(); }

    MainWindow window;
};

TEST_F(WindowSelection, EditActionsFollowTheSelectedRowAfterEveryCommandUndoAndRedo)
{
    const QStringList forADataset = {"actionDuplicate", "actionDelete", "actionCopy"};
    select(window, QStringLiteral("/a"));
    ASSERT_EQ(enabledEditActions(), forADataset);

    comment(window, QStringLiteral("/a"));
    EXPECT_EQ(enabledEditActions(), forADataset) << "after a command";
    // Undo and Redo are taken as the first two entries of the edit menu, so reordering that menu
    // breaks this test.
    QAction *undo = window.findChild<QMenu *>(QStringLiteral("editMenu"))->actions()[0];
    QAction *redo = window.findChild<QMenu *>(QStringLiteral("editMenu"))->actions()[1];
    undo->trigger();
    EXPECT_EQ(enabledEditActions(), forADataset) << "after undo";
    redo->trigger();
    EXPECT_EQ(enabledEditActions(), forADataset) << "after redo";

    // The enabled action acts on the selected row.
    action(window, "actionDelete")->trigger();
    EXPECT_EQ(document(window)->findObject(QStringLiteral("/a")), nullptr);
}

TEST_F(WindowSelection, ItemSelectedShowsTheDatasetBehindTheCurrentIndexElseNothing)
{
    auto *view = window.findChild<DatasetView *>(QStringLiteral("datasetView"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel *model = fileView(window)->findChild<QTreeView *>(QStringLiteral("treeView"))->model();
    // Row 0 of the tree model is the root whose children are the top-level objects; each child's
    // internal pointer is cast to `Object` to match it by path.
    const QModelIndex root = model->index(0, 0);
    QModelIndex datasetIndex;
    QModelIndex groupIndex;
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        const auto *object = static_cast<Object *>(index.internalPointer());
        if (object->path() == QStringLiteral("/a"))
            datasetIndex = index;
        if (object->path() == QStringLiteral("/g"))
            groupIndex = index;
    }
    ASSERT_TRUE(datasetIndex.isValid() && groupIndex.isValid());

    const auto itemSelected = [this](const QModelIndex &current) {
        // `invokeMethod` returns false when no slot of this name and signature exists, so each
        // `ASSERT` also checks the slot is reachable; the previous index is passed empty.
        return QMetaObject::invokeMethod(&window, "itemSelected", Q_ARG(QModelIndex, current),
                                         Q_ARG(QModelIndex, QModelIndex()));
    };
    ASSERT_TRUE(itemSelected(datasetIndex));
    EXPECT_EQ(view->dataset, document(window)->findDataset(QStringLiteral("/a")));
    ASSERT_TRUE(itemSelected(groupIndex));
    EXPECT_EQ(view->dataset, nullptr);
    // Selecting `/a` again first means the invalid index below must clear a view that shows a
    // dataset, not one already empty.
    ASSERT_TRUE(itemSelected(datasetIndex));
    ASSERT_TRUE(itemSelected(QModelIndex()));
    EXPECT_EQ(view->dataset, nullptr);
}

TEST_F(WindowSelection, ThePlotActionIsTickedWhileTheDatasetViewShowsAPlot)
{
    auto *toggle = window.findChild<QToolButton *>(QStringLiteral("togglePlotButton"));
    ASSERT_NE(toggle, nullptr);
    QAction *plot = action(window, "actionPlot");
    select(window, QStringLiteral("/m"));
    // The view's own button switches to the plot; the action must follow it, and keep that state
    // for the next dataset.
    toggle->click();
    EXPECT_TRUE(plot->isChecked()) << "after the view's button showed the image";
    select(window, QStringLiteral("/a"));
    EXPECT_TRUE(plot->isChecked()) << "after another dataset";
    toggle->click();
    EXPECT_FALSE(plot->isChecked()) << "after the view's button showed the table";
    plot->trigger();
    EXPECT_TRUE(plot->isChecked());
    // Once the action turns the plot back on, the button's tooltip offers the table again.
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Table View"));
}

} // namespace
