/*
 * Tests that a freshly built main window has the expected menus, entry order, action states,
 * shortcuts, size and help and close behaviour. Each test gets its own window from the WindowForm
 * fixture. The tests reach actions through the WindowFixture helpers and read the dialogs those
 * actions open from the fixture's record, without showing them. Menus and widgets are found by
 * object name, so renaming one breaks these tests even when the visible text is unchanged.
 */
#include "fileview.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

// What a new window looks like: menus, the state of its actions and its size.
namespace {

// Flattens a menu into its entry texts, with "-" for each separator, so one list comparison checks
// a whole menu's layout and order; order follows QMenu::actions(), which is the order of
// insertion.
QStringList entriesOf(const QMenu *menu)
{
    QStringList entries;
    for (QAction *entry : menu->actions())
        entries << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    return entries;
}

// The window is a member, so it is built after the WindowFixture base and destroyed before it;
// each test starts from a new window.
class WindowForm : public WindowFixture
{
protected:
    MainWindow window;
};

TEST_F(WindowForm, MenusListTheirEntriesInOrder)
{
    QStringList titles;
    for (QAction *menu : window.menuBar()->actions())
        titles << menu->text();
    // text() returns the raw title, so the ampersand mnemonics are part of the expected strings;
    // "Scripts" has none.
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "Scripts", "&Help"}));
    // The menus must carry these object names: entriesOf dereferences the findChild result without
    // a null check.
    EXPECT_EQ(entriesOf(window.findChild<QMenu *>(QStringLiteral("fileMenu"))),
              (QStringList{"New &File", "&Open...", "Recent Files", "-", "&Reload", "-", "&Save", "Save &As...", "-",
                           "New &Window", "Close Window", "-", "E&xit"}));
    // The edit menu ends with a separator, and undo and redo are its first two entries; the
    // history tests rely on those two positions.
    EXPECT_EQ(entriesOf(window.findChild<QMenu *>(QStringLiteral("editMenu"))),
              (QStringList{"Undo", "Redo", "-", "Duplicate", "Delete", "&Copy", "Copy &with Scales", "&Paste",
                           "Paste with Scales", "-"}));
    EXPECT_EQ(entriesOf(window.findChild<QMenu *>(QStringLiteral("viewMenu"))),
              (QStringList{"Use Display Units", "Show Type Column", "-", "Zoom In", "Zoom Out", "-", "Plot"}));
    EXPECT_EQ(entriesOf(window.findChild<QMenu *>(QStringLiteral("helpMenu"))),
              (QStringList{"What is VRX?", "-", "Release Notes...", "About VRX Editor..."}));
}

TEST_F(WindowForm, ANewWindowStartsWithTheDocumentActionsOffAndUndoEmpty)
{
    // One expected state per named action: whether it is enabled, whether it is checked, and its
    // shortcut in QKeySequence text form, where "" means no shortcut.
    struct Row
    {
        const char *name;
        bool enabled;
        bool checked;
        const char *shortcut;
    };
    // Display units start checked even while disabled, so the checked state is kept apart from
    // whether the action can be used.
    for (const Row &row : {Row{"actionSave", false, false, "Ctrl+S"}, Row{"actionSaveAs", false, false, ""},
                           Row{"actionReload", false, false, "F5"}, Row{"actionUseDisplayUnits", false, true, ""},
                           Row{"actionZoomIn", false, false, "Ctrl++"}, Row{"actionZoomOut", false, false, "Ctrl+-"},
                           Row{"actionDuplicate", false, false, "Ctrl+D"}, Row{"actionDelete", false, false, "Del"},
                           Row{"actionPlot", true, false, "Ctrl+P"}, Row{"actionShowTypeColumn", true, false, ""},
                           Row{"actionOpen", true, false, "Ctrl+O"}, Row{"actionNewFile", true, false, "Ctrl+N"},
                           Row{"actionCloseWindow", true, false, "Ctrl+Shift+W"}}) {
        QAction *entry = action(window, row.name);
        // ASSERT stops at the first missing action, so the later EXPECTs never dereference null;
        // the row name names the action that failed.
        ASSERT_NE(entry, nullptr) << row.name;
        EXPECT_EQ(entry->isEnabled(), row.enabled) << row.name;
        EXPECT_EQ(entry->isChecked(), row.checked) << row.name;
        EXPECT_EQ(entry->shortcut().toString(), QString::fromLatin1(row.shortcut)) << row.name;
    }
    // Undo and redo are looked up by position, not by name, so they must stay the first two
    // entries of the edit menu.
    const QList<QAction *> editEntries = window.findChild<QMenu *>(QStringLiteral("editMenu"))->actions();
    EXPECT_FALSE(editEntries[0]->isEnabled());
    EXPECT_FALSE(editEntries[1]->isEnabled());
    EXPECT_EQ(editEntries[0]->shortcut().toString(), QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(editEntries[1]->shortcut().toString(), QStringLiteral("Ctrl+Y"));
    EXPECT_TRUE(window.findChild<QWidget *>(QStringLiteral("dockWidget"))->isHidden());
    // The ReturnByValue overload returns the label's pixmap by value; a null pixmap means the
    // drop-target image was never set.
    const QPixmap dropTarget = window.findChild<QLabel *>(QStringLiteral("dropFilesHereLabel"))->pixmap(Qt::ReturnByValue);
    EXPECT_FALSE(dropTarget.isNull());
}

TEST_F(WindowForm, TakesThreeQuartersOfTheScreenAndHalfOfThatForTheBrowser)
{
    // The offscreen platform's screen.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(800, 600));
    // Three quarters of the 800x600 screen: 800*3/4 = 600 and 600*3/4 = 450.
    EXPECT_EQ(window.size(), QSize(600, 450));
    // The browser's preferred width is half of the 600-pixel window width.
    EXPECT_EQ(fileView(window)->preferredWidth, 300);
}

TEST_F(WindowForm, HelpActionsRunTheirDialogsOnTheWindow)
{
    // The window is shown first because the dialogs run on the window.
    window.show();
    action(window, "actionAbout")->trigger();
    action(window, "actionShowReleaseNotes")->trigger();
    // The fixture records each dialog in the order it opened, and its text field holds the
    // dialog's class name, so both the count and the order are checked.
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[0].text, QStringLiteral("AboutDialog"));
    EXPECT_EQ(dialogs.opened[1].text, QStringLiteral("ReleaseNotesDialog"));
}

TEST_F(WindowForm, CloseWindowHidesIt)
{
    window.show();
    action(window, "actionCloseWindow")->trigger();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
