/*
 * Tests a file browser view through a fixture built from text lines that describe a tree of groups
 * (G), datasets (D) and attributes (A). The tests cover refreshing after undo-stack commands and
 * reloads, the filter and favourites list page, copying paths, flattening, expansion, which
 * actions the selection enables, the context menu, cross-window paste, property dialogs, the
 * dataset-selected signal and layout. Each test builds its own fixture, but the Clipboard
 * singleton and the "favorites" QSettings key outlive it. Tests that use them clear them first or
 * last. Modal dialogs and menus are answered by zero-delay timers that fire inside their event
 * loops.
 */
#include "viewfixture.h"

#include "attribute.h"
#include "attributedialog.h"
#include "caselabel.h"
#include "clipboard.h"
#include "commands.h"
#include "dataset.h"
#include "editcommands.h"
#include "file.h"
#include "filemodel.h"
#include "groupdialog.h"
#include "qtprinters.h"
#include "treedump.h"
#include "treefromlines.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The tree most tests share. /g/d has an attribute below it, so it counts as a parent for
// expansion. "temp" should match both /g/inner/Temperature and /h/temp_2, which differ in case.
const QStringList documentLines = {
    "G /g",
    "D /g/d dims=2x3",
    "A /g/d/note v=1",
    "G /g/inner",
    "D /g/inner/deep dims=4",
    "D /g/inner/Temperature dims=2",
    "G /h c=h-note",
    "D /h/e",
    "D /h/temp_2",
    "D /top",
};

// Fixture over the shared tree, so a test only states expansion and selection.
struct Browser : ViewFixture
{
    Browser()
        : ViewFixture(documentLines)
    {
    }
};

TEST(Refresh, AfterACommandKeepsExpansionAndSelectsItsObject)
{
    Browser browser;
    browser.expand({"/g", "/g/inner"});
    browser.select({"/g/inner/deep"});

    // Pushing runs the view's refresh. This command names /h, so /h replaces the earlier selection
    // while the expanded groups stay open; the root "/" is always among them.
    browser.undoStack.push(new SetCommentCommand(browser.at("/h"), QStringLiteral("new")));

    EXPECT_EQ(browser.expandedPaths(), QStringList({"/", "/g", "/g/inner"}));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/h"});
}

TEST(Refresh, AfterACommandWithoutObjectKeepsTheSelectedPath)
{
    Browser browser;
    browser.expand({"/g", "/g/inner"});
    browser.select({"/g/inner/deep"});
    auto *note = static_cast<Attribute *>(browser.at("/g/d/note"));

    // An attribute edit names no object to select, so the refresh restores the selection by its
    // path.
    browser.undoStack.push(new EditAttributeCommand(note, QStringLiteral("remark"), QStringLiteral("2")));

    EXPECT_EQ(browser.expandedPaths(), QStringList({"/", "/g", "/g/inner"}));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/g/inner/deep"});
    EXPECT_EQ(browser.currentPath(), "/g/inner/deep");
}

TEST(Refresh, SelectsTheObjectOfTheCommandAtTheNewIndex)
{
    Browser browser;
    browser.undoStack.push(new SetCommentCommand(browser.at("/h"), QStringLiteral("one")));
    browser.undoStack.push(new SetCommentCommand(browser.at("/g/d"), QStringLiteral("two")));
    browser.select({"/top"});

    struct Step
    {
        std::function<void(QUndoStack &)> act;
        const char *selected;
    };
    // After two pushes the index is 2. Undo to 1 selects /g/d, the command just undone. Undo to 0
    // selects /h. Redo to 1 selects /g/d, which is the command at the new index, not the one
    // redone. Redo to 2 selects /g/d because that is the newest command.
    const Step steps[] = {
        {[](QUndoStack &stack) { stack.undo(); }, "/g/d"},  // the command just undone
        {[](QUndoStack &stack) { stack.undo(); }, "/h"},
        {[](QUndoStack &stack) { stack.redo(); }, "/g/d"},  // an older redo names the command after it
        {[](QUndoStack &stack) { stack.redo(); }, "/g/d"},  // the newest redo names itself
    };
    for (const Step &step : steps) {
        step.act(browser.undoStack);
        // The undo index goes into the failure message so a broken step can be told apart.
        EXPECT_EQ(browser.view.selectedPaths(), QStringList{step.selected}) << browser.undoStack.index();
    }
}

TEST(Refresh, FollowsARenamedGroupWithItsExpansion)
{
    Browser browser;
    browser.expand({"/g", "/g/inner"});
    browser.select({"/g/inner"});
    Object *inner = browser.at("/g/inner");
    // Setting the name column through the model pushes a rename. Expansion and selection move from
    // /g/inner to /g/core, and undo moves them back.
    browser.treeView()->model()->setData(browser.treeIndex(inner), QStringLiteral("core"));

    EXPECT_EQ(browser.expandedPaths(), QStringList({"/", "/g", "/g/core"}));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/g/core"});
    browser.undoStack.undo();
    EXPECT_EQ(browser.expandedPaths(), QStringList({"/", "/g", "/g/inner"}));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/g/inner"});
}

TEST(Refresh, AfterDeletingTheSelectedObjectSelectsTheRoot)
{
    Browser browser;
    browser.expand({"/g"});
    browser.select({"/g/d"});
    // The root gets selected afterwards, and the root cannot be deleted, so the delete action
    // turns off.
    browser.deleteAction.trigger();
    EXPECT_EQ(browser.at("/g/d"), nullptr);
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/"});
    EXPECT_FALSE(browser.deleteAction.isEnabled());

    // Undo brings /g/d back and leaves /g expanded.
    browser.undoStack.undo();
    EXPECT_NE(browser.at("/g/d"), nullptr);
    EXPECT_EQ(browser.expandedPaths(), QStringList({"/", "/g"}));
}

TEST(Refresh, AfterDeletingSeveralObjectsSelectsNothing)
{
    Browser browser;
    browser.expand({"/g", "/h"});
    browser.select({"/g/d", "/h/e"});
    // A dataset sits on the clipboard, so a disabled paste below comes from the empty selection
    // and not from an empty clipboard.
    Clipboard::instance()->copiedObjects = {browser.at("/top")};
    browser.deleteAction.trigger();
    EXPECT_TRUE(browser.view.selectedPaths().isEmpty());
    EXPECT_FALSE(browser.copyAction.isEnabled());
    EXPECT_FALSE(browser.deleteAction.isEnabled());
    EXPECT_FALSE(browser.pasteAction.isEnabled());
    // The clipboard is a singleton, so leaving objects in it would enable paste in later tests.
    Clipboard::instance()->copiedObjects.clear();
}

TEST(Refresh, AfterAValueEditSelectsTheDatasetAndAnnouncesIt)
{
    ViewFixture browser({"G /g", "D /g/a", "D /g/b"});
    browser.expand({"/g"});
    browser.select({"/g/a"});
    QSignalSpy selected(&browser.view, &FileView::datasetSelected);
    auto *b = static_cast<Dataset *>(browser.at("/g/b"));
    // Column 2 holds the value. Editing /g/b while /g/a is selected moves the selection to /g/b
    // and emits datasetSelected with it.
    const QModelIndex value = browser.treeIndex(b).siblingAtColumn(2);
    ASSERT_TRUE(browser.treeView()->model()->setData(value, QStringLiteral("4")));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/g/b"});
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(0).value<Dataset *>(), b);
}

TEST(Refresh, ReloadKeepsExpandedGroupsAndSelectionWhereTheirPathsExist)
{
    Browser browser;
    browser.expand({"/g", "/g/inner", "/h"});
    browser.select({"/g/inner/deep"});

    // The reloaded tree lacks /h, so /h drops out of the expanded set. /g, /g/inner and the
    // selected /g/inner/deep exist there and are kept.
    File *reloaded = browser.keeper.keep(buildTree({"G /g", "G /g/inner", "D /g/inner/deep", "G /x"}));
    browser.view.setFile(reloaded);
    browser.file = reloaded;

    EXPECT_EQ(browser.expandedPaths(), QStringList({"/", "/g", "/g/inner"}));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/g/inner/deep"});
    EXPECT_EQ(browser.view.file, reloaded);
}

TEST(Refresh, ReadsDisplayUnitsAnew)
{
    ViewFixture browser({"D /t data=0.002 unit=s"});
    static_cast<Dataset *>(browser.at("/t"))->displayUnit = QStringLiteral("ms");
    // 0.002 s shows as 2 in ms. The unit is changed without a refresh, so the model reads it when
    // the cell is asked for its data.
    const QModelIndex value = browser.treeIndex(browser.at("/t")).siblingAtColumn(2);
    EXPECT_EQ(value.data().toString(), "2");
    browser.view.setUseDisplayUnits(false);
    EXPECT_EQ(browser.treeIndex(browser.at("/t")).siblingAtColumn(2).data().toString(), "0.002");
}

TEST(Filter, ShowsMatchingDatasetsAndReturnsToTheTree)
{
    Browser browser;
    browser.expand({"/h"});
    browser.select({"/h/temp_2"});

    // Typing a filter switches to the list page of full dataset paths. The match ignores case, and
    // the selection carries over.
    browser.filterLineEdit()->setText(QStringLiteral("temp"));
    EXPECT_FALSE(browser.showsTreePage());
    EXPECT_EQ(browser.listedPaths(), QStringList({"/g/inner/Temperature", "/h/temp_2"}));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/h/temp_2"});

    // Clearing the filter returns to the tree with the same selection.
    browser.filterLineEdit()->clear();
    EXPECT_TRUE(browser.showsTreePage());
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/h/temp_2"});
}

TEST(Filter, InvalidPatternListsNothingAndEscapeClearsIt)
{
    Browser browser;
    // An unbalanced bracket makes an invalid pattern. The list page stays up but lists nothing.
    browser.filterLineEdit()->setText(QStringLiteral("temp["));
    EXPECT_FALSE(browser.showsTreePage());
    EXPECT_TRUE(browser.listedPaths().isEmpty());

    // An Escape key release sent to the view clears the filter text and so shows the tree again.
    QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&browser.view, &escape);
    EXPECT_TRUE(browser.filterLineEdit()->text().isEmpty());
    EXPECT_TRUE(browser.showsTreePage());
}

TEST(Filter, ListPageEditsKeepTheEditedDatasetSelected)
{
    Browser browser;
    // The pattern "/h/" matches against full paths, so only the datasets under /h are listed.
    browser.filterLineEdit()->setText(QStringLiteral("/h/"));
    browser.select({"/h/e"});
    QAbstractItemModel *list = browser.filterTreeView()->model();
    int row = 0;
    while (list->index(row, 0).data().toString() != QLatin1String("/h/e"))
        ++row;
    // Column 2 is the value column in the list too. After the edit the list still holds both rows
    // and keeps /h/e selected.
    ASSERT_TRUE(list->setData(list->index(row, 2), QStringLiteral("7")));
    EXPECT_EQ(browser.listedPaths(), QStringList({"/h/e", "/h/temp_2"}));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/h/e"});

    // A command that names no object keeps the row selected by its path.
    auto *note = static_cast<Attribute *>(browser.at("/g/d/note"));
    browser.undoStack.push(new EditAttributeCommand(note, QStringLiteral("note"), QStringLiteral("3")));
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/h/e"});
}

TEST(Favorites, ListOnlyFavouriteDatasetsOfAnyFileWithThosePaths)
{
    clearStoredFavorites();
    Browser browser;
    browser.expand({"/g", "/h"});
    browser.select({"/h/e", "/top"});
    browser.menuAction("addFavoritesAction")->trigger();
    browser.select({"/g"});
    browser.menuAction("addFavoritesAction")->trigger();
    // Adding appends to the stored list and sorts it, and the group /g is stored too.
    EXPECT_EQ(QSettings().value("favorites").toStringList(), QStringList({"/g", "/h/e", "/top"}));

    browser.favoritesButton()->setChecked(true);
    EXPECT_FALSE(browser.showsTreePage());
    // The list page shows only stored paths that name datasets, so /g is left out.
    EXPECT_EQ(browser.listedPaths(), QStringList({"/h/e", "/top"}));

    // A window opened later, on another file with the same paths.
    ViewFixture later({"D /top", "D /Top", "G /h", "D /h/e", "D /h/f"});
    later.favoritesButton()->setChecked(true);
    EXPECT_EQ(later.listedPaths(), QStringList({"/h/e", "/top"}));

    browser.select({"/h/e"});
    // Removing drops /h/e from both the page and the stored list, and /g stays stored.
    browser.menuAction("removeFavoritesAction")->trigger();
    EXPECT_EQ(browser.listedPaths(), QStringList{"/top"});
    EXPECT_EQ(QSettings().value("favorites").toStringList(), QStringList({"/g", "/top"}));

    browser.menuAction("clearFavoritesAction")->trigger();
    EXPECT_TRUE(browser.listedPaths().isEmpty());
    EXPECT_TRUE(QSettings().value("favorites").toStringList().isEmpty());
}

TEST(Favorites, AddingStartsFromTheStoredListAndSortsWithoutCase)
{
    clearStoredFavorites();
    Browser first;
    Browser second;
    first.expand({"/g"});
    first.select({"/g/d"});
    first.menuAction("addFavoritesAction")->trigger();
    second.select({"/top"});
    // The second window adds to what the first stored rather than to its own list, so the result
    // is the union of both windows' additions.
    second.menuAction("addFavoritesAction")->trigger();
    second.expand({"/h"});
    second.select({"/h/e"});
    second.menuAction("addFavoritesAction")->trigger();
    EXPECT_EQ(QSettings().value("favorites").toStringList(), QStringList({"/g/d", "/h/e", "/top"}));
}

TEST(CopyPath, PutsTheFilePathForTheRootFirst)
{
    Browser browser;
    browser.expand({"/g"});
    browser.select({"/g/d", "/"});
    browser.menuAction("copyPathAction")->trigger();
    // The root stands for the file, so its line is the fixture's file path. Root lines come first,
    // then object paths, joined by newlines.
    EXPECT_EQ(QApplication::clipboard()->text(), "/data/run.vrx\n/g/d");
    // selectedPaths reports in sorted order, not in the order selected.
    EXPECT_EQ(browser.view.selectedPaths(), QStringList({"/", "/g/d"}));
}

TEST(Flatten, SeveralDatasetsFormOneUndoStep)
{
    Browser browser;
    browser.expand({"/g", "/g/inner", "/h"});
    const QString before = dumpTree(browser.file);
    // The group /h is in the selection but is not flattened, so the command counts 3 datasets.
    browser.select({"/g/d", "/g/inner/Temperature", "/h/e", "/h"});
    browser.menuAction("flattenAction")->trigger();
    ASSERT_EQ(browser.undoStack.count(), 1);
    EXPECT_EQ(browser.undoStack.text(0), "Flatten 3 Datasets");
    // dims 2x3 becomes a single dimension of 6.
    EXPECT_EQ(static_cast<Dataset *>(browser.at("/g/d"))->dims, QVector<int>{6});
    browser.undoStack.undo();
    // The tree dump before and after undo must match exactly.
    EXPECT_EQ(dumpTree(browser.file), before);
}

TEST(Expansion, CollapseAllKeepsTheRootAndExpandChildrenOpensEveryGroupBelow)
{
    Browser browser;
    browser.select({"/g"});
    // Expanding the children of /g opens /g/inner and also /g/d, because /g/d holds an attribute.
    browser.menuAction("expandChildrenAction")->trigger();
    EXPECT_EQ(browser.expandedPaths(), QStringList({"/", "/g", "/g/d", "/g/inner"}));
    // Collapse all leaves only the root open.
    browser.menuAction("collapseAllAction")->trigger();
    EXPECT_EQ(browser.expandedPaths(), QStringList{"/"});
}

TEST(Expansion, ChangesNothingFromTheListPage)
{
    Browser browser;
    browser.expand({"/h"});
    browser.filterLineEdit()->setText(QStringLiteral("e"));
    browser.select({"/h/e"});
    // On the list page both actions leave the tree's expansion as it was.
    browser.menuAction("expandChildrenAction")->trigger();
    browser.menuAction("collapseAllAction")->trigger();
    EXPECT_EQ(browser.expandedPaths(), QStringList({"/", "/h"}));
}

// One case of the action table: the selection, the clipboard paths, and the expected enabled state
// of each action in the order listed in the comment below.
struct ActionRow
{
    std::string label;
    QStringList selected;
    // Paths are resolved to objects of the fixture before anything is selected.
    QList<const char *> clipboard;
    // Group, Dataset, Attribute, Properties, Flatten, Copy, Paste, Delete, Duplicate.
    QList<bool> enabled;
};

class Actions : public testing::TestWithParam<ActionRow>
{
};

TEST_P(Actions, FollowTheSelection)
{
    const ActionRow &row = GetParam();
    Browser browser;
    browser.expand({"/g", "/h"});
    QList<Object *> copied;
    for (const char *path : row.clipboard)
        copied << browser.at(QString::fromLatin1(path));
    Clipboard::instance()->copiedObjects = copied;
    // A first selection, so that even an empty one below is a change.
    browser.select({"/top"});
    // This selection may be empty, and the earlier /top selection makes even that a change the
    // view reacts to.
    browser.select(row.selected);

    const QList<QAction *> actions = {browser.menuAction("groupAction"),      browser.menuAction("datasetAction"),
                                      browser.menuAction("attributeAction"),  browser.menuAction("propertiesAction"),
                                      browser.menuAction("flattenAction"),    &browser.copyAction,
                                      &browser.pasteAction,                   &browser.deleteAction,
                                      &browser.duplicateAction};
    QList<bool> enabled;
    for (QAction *action : actions)
        enabled << action->isEnabled();
    EXPECT_EQ(enabled, row.enabled);
    // The with-scales copy and paste stay off for this view in every row.
    EXPECT_FALSE(browser.copyWithScalesAction.isEnabled());
    EXPECT_FALSE(browser.pasteWithScalesAction.isEnabled());
    // The shared edit actions must be bound to this view after the selection change.
    EXPECT_EQ(browser.editActions.owner, &browser.view);
    Clipboard::instance()->copiedObjects.clear();
}

// Paste follows the clipboard: a copied dataset can go into group /g, but a copied group /h
// cannot. Flatten needs at least one dataset, and delete is off while the root is selected.
INSTANTIATE_TEST_SUITE_P(
    Rows, Actions,
    testing::Values(
        ActionRow{"Root", {"/"}, {}, {true, true, true, true, false, false, false, false, false}},
        ActionRow{"GroupWithDatasetsCopied", {"/g"}, {"/top"}, {true, true, true, true, false, false, true, true, false}},
        ActionRow{"GroupWithGroupCopied", {"/g"}, {"/h"}, {true, true, true, true, false, false, false, true, false}},
        ActionRow{"Dataset", {"/g/d"}, {"/top"}, {false, false, true, true, true, true, false, true, true}},
        ActionRow{"Attribute", {"/g/d/note"}, {}, {false, false, false, true, false, false, false, true, true}},
        ActionRow{"TwoDatasets", {"/g/d", "/h/e"}, {}, {false, false, false, false, true, true, false, true, false}},
        ActionRow{"DatasetAndGroup", {"/g/d", "/h"}, {}, {false, false, false, false, true, false, false, true, false}},
        ActionRow{"RootAndDataset", {"/", "/top"}, {}, {false, false, false, false, true, false, false, false, false}},
        ActionRow{"Nothing", {}, {"/top"}, {false, false, false, false, false, false, false, false, false}}),
    CaseLabel());

// Runs the context menu of the row at `path` and reads the favourites entries
// while it is open.
QList<bool> favoritesEntriesInMenu(Browser &browser, const char *path)
{
    // The timer fires inside the menu's event loop, so the entries are read while the menu is
    // open. Closing the popup ends that loop and lets the emit below return.
    QList<bool> enabled;
    QTimer::singleShot(0, [&] {
        enabled = {browser.menuAction("addFavoritesAction")->isEnabled(),
                   browser.menuAction("removeFavoritesAction")->isEnabled(),
                   browser.menuAction("clearFavoritesAction")->isEnabled()};
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    // The row must be visible for visualRect to give a point inside it.
    const QRect rect = browser.treeView()->visualRect(browser.treeIndex(browser.at(QString::fromLatin1(path))));
    emit browser.treeView()->customContextMenuRequested(rect.center());
    return enabled;
}

TEST(ContextMenu, EnablesFavouriteEntriesBySelection)
{
    clearStoredFavorites();
    Browser browser;
    // The view must be shown so rows have geometry and the popup can open.
    browser.view.show();
    browser.expand({"/g", "/h"});
    browser.select({"/g/d", "/h/e"});
    // Two datasets, none of them stored: add is on, remove is off, clear is on.
    EXPECT_EQ(favoritesEntriesInMenu(browser, "/g/d"), QList<bool>({true, false, true}));
    browser.select({"/h", "/h/e"});
    // A group in the selection turns add off.
    EXPECT_EQ(favoritesEntriesInMenu(browser, "/h"), QList<bool>({false, false, true}));
    // Enabled by hand so the group and dataset get stored, which then turns remove on.
    browser.menuAction("addFavoritesAction")->setEnabled(true);
    browser.menuAction("addFavoritesAction")->trigger();
    EXPECT_EQ(favoritesEntriesInMenu(browser, "/h"), QList<bool>({false, true, true}));
}

TEST(ContextMenu, HoldsTheSharedActionsAroundCopyPath)
{
    Browser browser;
    // The context menu is the widget that holds the copy-path action.
    auto *menu = qobject_cast<QMenu *>(browser.menuAction("copyPathAction")->associatedWidgets().value(0));
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> entries = menu->actions();
    const int copyPath = entries.indexOf(browser.menuAction("copyPathAction"));
    // Copy path must not be the first entry, since copy sits right before it. Paste, delete and a
    // separator follow it, and duplicate is not in the menu.
    ASSERT_GT(copyPath, 0);
    EXPECT_EQ(entries.value(copyPath - 1), &browser.copyAction);
    EXPECT_EQ(entries.value(copyPath + 1), &browser.pasteAction);
    EXPECT_EQ(entries.value(copyPath + 2), &browser.deleteAction);
    ASSERT_NE(entries.value(copyPath + 3), nullptr);
    EXPECT_TRUE(entries.value(copyPath + 3)->isSeparator());
    EXPECT_FALSE(entries.contains(&browser.duplicateAction));
}

TEST(Clipboard, CopyInOneWindowEnablesPasteInAnother)
{
    Browser source;
    Browser target;
    target.select({"/h"});
    EXPECT_FALSE(target.pasteAction.isEnabled());

    source.expand({"/g"});
    source.select({"/g/d"});
    source.copyAction.trigger();
    // The singleton clipboard is shared, so the target's paste turns on without any action in the
    // target window.
    EXPECT_EQ(Clipboard::instance()->copiedObjects, QList<Object *>{source.at("/g/d")});
    EXPECT_TRUE(target.pasteAction.isEnabled());

    target.pasteAction.trigger();
    // The copied dataset lands in the target's selected group under its own name.
    EXPECT_NE(target.at("/h/d"), nullptr);
    Clipboard::instance()->copiedObjects.clear();
}

// Runs `act`, which opens a modal dialog, and hands the dialog to `answer`.
// The timer ends with the call, so an act that opens nothing leaves no answer
// behind for a later test's event loop.
void answerDialog(const std::function<void()> &act, const std::function<void(QDialog *)> &answer)
{
    // Stays false if the timer finds no modal dialog or never runs during act.
    bool answered = false;
    QTimer timer;
    timer.setSingleShot(true);
    // A failing ASSERT here returns only from the lambda, so a missing dialog records the failure
    // and leaves answered false.
    QObject::connect(&timer, &QTimer::timeout, [&answer, &answered] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answered = true;
        answer(dialog);
    });
    // Zero delay fires once the dialog's exec starts its event loop.
    timer.start(0);
    act();
    EXPECT_TRUE(answered) << "no dialog opened";
}

TEST(Dialogs, PropertiesOpenTheDialogOfTheSelectedKind)
{
    Browser browser;
    browser.expand({"/g"});
    struct Row
    {
        const char *path;
        const char *dialogClass;
    };
    // The root and other groups share GroupDialog. Each kind of object opens its own class, found
    // by metaObject name.
    const Row rows[] = {{"/", "GroupDialog"}, {"/g", "GroupDialog"}, {"/g/d", "DatasetDialog"},
                        {"/g/d/note", "AttributeDialog"}};
    for (const Row &row : rows) {
        browser.select({row.path});
        QString opened;
        answerDialog([&] { browser.menuAction("propertiesAction")->trigger(); },
                     [&opened](QDialog *dialog) {
                         opened = QString::fromLatin1(dialog->metaObject()->className());
                         dialog->reject();
                     });
        EXPECT_EQ(opened, row.dialogClass) << row.path;
    }
    // Rejected dialogs push no command.
    EXPECT_EQ(browser.undoStack.count(), 0);
}

TEST(Dialogs, AcceptedNewObjectsAreAddedAsOneStepEach)
{
    Browser browser;
    browser.expand({"/g"});
    browser.select({"/g"});
    answerDialog([&] { browser.menuAction("groupAction")->trigger(); },
                 [](QDialog *dialog) {
                     dialog->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->setText(QStringLiteral("fresh"));
                     dialog->accept();
                 });
    ASSERT_NE(browser.at("/g/fresh"), nullptr);
    // The new group is pushed as one command and selected.
    EXPECT_EQ(browser.view.selectedPaths(), QStringList{"/g/fresh"});

    browser.select({"/g/d"});
    answerDialog([&] { browser.menuAction("attributeAction")->trigger(); },
                 [](QDialog *dialog) {
                     dialog->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->setText(QStringLiteral("unit"));
                     dialog->findChild<QLineEdit *>(QStringLiteral("valueLineEdit"))->setText(QStringLiteral("m"));
                     dialog->accept();
                 });
    ASSERT_NE(browser.at("/g/d/unit"), nullptr);
    EXPECT_EQ(static_cast<Attribute *>(browser.at("/g/d/unit"))->value(), "m");
    // Each accepted dialog adds exactly one undo step.
    EXPECT_EQ(browser.undoStack.count(), 2);

    // The new attribute is selected now, and an attribute holds no attributes.
    browser.select({"/g/d"});
    answerDialog([&] { browser.menuAction("attributeAction")->trigger(); },
                 [](QDialog *dialog) { dialog->reject(); });
    // Rejecting the dialog leaves the count at 2.
    EXPECT_EQ(browser.undoStack.count(), 2);
}

TEST(Selection, AnnouncesOnlyASingleDataset)
{
    Browser browser;
    browser.expand({"/g"});
    QSignalSpy selected(&browser.view, &FileView::datasetSelected);
    browser.select({"/g/d"});
    browser.select({"/g/d", "/top"});
    browser.select({"/g"});
    // Each selection change emits once: the dataset for a single dataset, and nullptr for a mixed
    // selection or a group.
    ASSERT_EQ(selected.count(), 3);
    EXPECT_EQ(selected.at(0).at(0).value<Dataset *>(), browser.at("/g/d"));
    EXPECT_EQ(selected.at(1).at(0).value<Dataset *>(), nullptr);
    EXPECT_EQ(selected.at(2).at(0).value<Dataset *>(), nullptr);
    // selectionPath reports the path of the single selected object.
    EXPECT_EQ(browser.view.selectionPath(), "/g");
}

TEST(Layout, ReportsThePreferredWidthAndTogglesTheTypeColumn)
{
    Browser browser;
    browser.view.preferredWidth = 321;
    // preferredWidth is what sizeHint reports as its width.
    EXPECT_EQ(browser.view.sizeHint().width(), 321);
    // Column 1, the type, starts hidden on both the tree and the list page.
    for (QTreeView *view : {browser.treeView(), browser.filterTreeView()})
        EXPECT_TRUE(view->isColumnHidden(1));
    browser.view.setShowTypeColumn(true);
    for (QTreeView *view : {browser.treeView(), browser.filterTreeView()}) {
        EXPECT_FALSE(view->isColumnHidden(1));
        EXPECT_FALSE(view->isColumnHidden(2));
    }
    browser.view.setShowTypeColumn(false);
    EXPECT_TRUE(browser.treeView()->isColumnHidden(1));
}

TEST(Layout, NamesAndValuesShowWholeWhereThePaneHasRoom)
{
    // A long name next to three values tests that the name column does not push the values out of
    // a narrow pane.
    ViewFixture browser({"D /a_dataset_whose_name_says_what_it_holds_in_many_words dims=3 data=-0.0987654,1.23457,-123456",
                         "G /g", "D /g/d dims=2x3"});
    QTreeView *tree = browser.treeView();
    browser.view.resize(300, 400);
    browser.view.show();
    // At 300 pixels wide the value column must start inside the viewport.
    EXPECT_LT(tree->columnViewportPosition(FileModel::ValueColumn), tree->viewport()->width())
        << "a long name leaves the values in sight";

    browser.view.resize(1400, 400);
    for (int column : {int(FileModel::NameColumn), int(FileModel::ValueColumn)}) {
        const int width = tree->columnWidth(column);
        // The tree's own measure of the column's texts.
        tree->resizeColumnToContents(column);
        // At 1400 pixels each column must be at least as wide as the tree's own content measure,
        // so nothing is cut off.
        EXPECT_GE(width, tree->columnWidth(column)) << "column " << column;
    }
}

} // namespace
