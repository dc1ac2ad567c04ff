/*
 * Tests which window a path opens in, through MainWindow::open, second-start messages, drag and
 * drop, New File and New Window. It also checks the cascade placement of new windows and how exit
 * stops. The WindowOpening fixture finds windows by the exact file path of their document. It
 * treats all loads as done when every window is enabled again, so tests wait on that rather than
 * on a fixed delay. Load failures are checked through the dialogs the fixture records, and through
 * which windows stay visible afterwards.
 */
#include "file.h"
#include "fileview.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <algorithm>

// Which window a path opens in: second starts, drops, new files and new windows.
namespace {

// A one-dataset tree, enough for a file that loads.
const QStringList sample = {"D /a dims=2 data=1,2"};

// Serializes the argument list with QDataStream, the form the receiving window decodes; the first
// argument stands for the program path.
QByteArray handOverMessage(const QStringList &arguments)
{
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << arguments;
    return message;
}

class WindowOpening : public WindowFixture
{
protected:
    // Matches the document's filePath as a plain string, so two spellings of the same file count
    // as different paths.
    MainWindow *windowShowing(const QString &path)
    {
        for (MainWindow *window : windows()) {
            if (document(*window) && document(*window)->filePath == path)
                return window;
        }
        return nullptr;
    }

    // A loading window is disabled, so all windows being enabled means no load is still running.
    bool allLoadsDone()
    {
        for (MainWindow *window : windows()) {
            if (!window->isEnabled())
                return false;
        }
        return true;
    }
};

TEST_F(WindowOpening, OpenReloadsTheWindowShowingExactlyThatPathElseMakesANewOne)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    auto *first = new MainWindow;
    first->showCascaded();
    loadAndWait(*first, path);
    File *firstTree = document(*first);

    // Opening the path a window already shows reloads that window: its tree pointer changes, and
    // no new window appears.
    MainWindow::open(path);
    ASSERT_TRUE(waitFor([&] { return allLoadsDone() && document(*first) != firstTree; }));
    EXPECT_EQ(windows().size(), 1);

    // "/./" names the same file by another string, and open treats it as another path and makes a
    // second window.
    const QString otherSpelling = folder.path() + QStringLiteral("/./doc.vrx");
    MainWindow::open(otherSpelling);
    ASSERT_TRUE(waitFor([&] { return allLoadsDone() && windowShowing(otherSpelling); }));
    EXPECT_EQ(windows().size(), 2);
    EXPECT_TRUE(windowShowing(otherSpelling)->isVisible());
}

TEST_F(WindowOpening, AWindowOpenedForAFileThatCannotBeLoadedGoesAgain)
{
    auto *first = new MainWindow;
    first->showCascaded();
    // A folder passes the existence test, and its read fails.
    const QString broken = folder.filePath(QStringLiteral("broken.vrx"));
    ASSERT_TRUE(QDir().mkpath(broken));
    dialogs.queue(QStringLiteral("OK"));
    MainWindow::open(broken);
    ASSERT_TRUE(waitFor([&] { return allLoadsDone() && dialogs.opened.size() == 1; }));
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Cannot load file"));
    EXPECT_TRUE(dialogs.opened[0].text.contains(broken)) << dialogs.opened[0].text.toStdString();
    // The window made for the failed load is gone, and only the first window remains visible.
    EXPECT_EQ(visibleWindows(), QList<MainWindow *>{first});

    dialogs.queue(QStringLiteral("OK"));
    // A missing file is reported before open returns, so no wait is needed, and no window is made.
    MainWindow::open(folder.filePath(QStringLiteral("missing.vrx")));
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[1].text, QStringLiteral("The file %1 does not exist").arg(folder.filePath("missing.vrx")));
    EXPECT_EQ(visibleWindows(), QList<MainWindow *>{first});

    // A window that has shown a document keeps it.
    const QString good = writeDataFile(QStringLiteral("good.vrx"), sample);
    MainWindow::open(good);
    ASSERT_TRUE(waitFor([&] { return allLoadsDone() && windowShowing(good); }));
    MainWindow *showing = windowShowing(good);
    dialogs.queue(QStringLiteral("OK"));
    // A failed load into a window that already shows a document keeps the window open with its
    // document.
    loadAndWait(*showing, broken);
    EXPECT_EQ(dialogs.opened.size(), 3);
    EXPECT_TRUE(showing->isVisible());
    EXPECT_EQ(visibleWindows().size(), 2);
}

TEST_F(WindowOpening, TheOnlyOpenWindowStaysWhenItsFileCannotBeLoaded)
{
    const QString broken = folder.filePath(QStringLiteral("broken.vrx"));
    ASSERT_TRUE(QDir().mkpath(broken));
    dialogs.queue(QStringLiteral("OK"));
    // With no window open beforehand, the window made for the failed load stays as the only one.
    MainWindow::open(broken);
    ASSERT_TRUE(waitFor([&] { return allLoadsDone() && dialogs.opened.size() == 1; }));
    EXPECT_EQ(visibleWindows().size(), 1);
}

TEST_F(WindowOpening, AClosedWindowTakesNoPartInOpening)
{
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), sample);
    auto *closed = new MainWindow;
    closed->showCascaded();
    loadAndWait(*closed, path);
    File *closedTree = document(*closed);
    // close() returns true because the document is unmodified; the closed window must not be
    // reused.
    ASSERT_TRUE(closed->close());

    MainWindow::open(path);
    ASSERT_TRUE(waitFor([&] { return allLoadsDone() && visibleWindows().size() == 1; }));
    EXPECT_EQ(document(*visibleWindows().first())->filePath, path);
    // The closed window's tree is left untouched, and a new window shows the file.
    EXPECT_EQ(document(*closed), closedTree);
}

TEST_F(WindowOpening, ASecondStartsMessageOpensEveryArgumentAfterTheProgramPath)
{
    const QString a = writeDataFile(QStringLiteral("a.vrx"), sample);
    const QString b = writeDataFile(QStringLiteral("b.mat"), sample);
    MainWindow receiver;
    // Arguments after the first open in new windows; the receiver itself stays without a document.
    receiver.handleMessage(7, handOverMessage({QStringLiteral("/opt/vrx/vrxeditor"), a, b}));
    ASSERT_TRUE(waitFor([&] { return allLoadsDone() && windowShowing(a) && windowShowing(b); }));
    EXPECT_EQ(document(receiver), nullptr);
    EXPECT_EQ(visibleWindows().size(), 2);

    receiver.handleMessage(8, handOverMessage({QStringLiteral("/opt/vrx/vrxeditor")}));
    const QByteArray whole = handOverMessage({QStringLiteral("/opt/vrx/vrxeditor"), folder.filePath("c.vrx")});
    // A message with no file arguments opens nothing, and a message cut 3 bytes short opens
    // nothing and shows no dialog; the count stays at receiver plus a plus b.
    receiver.handleMessage(9, whole.left(whole.size() - 3));
    EXPECT_EQ(windows().size(), 3);
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

TEST_F(WindowOpening, WindowsShownCascadedMoveByTwentyMoreEachTime)
{
    MainWindow reference;
    reference.show();
    const QPoint placed = reference.pos();
    QList<MainWindow *> cascaded;
    for (int i = 0; i < 3; ++i) {
        cascaded.append(new MainWindow);
        cascaded.last()->showCascaded();
    }
    EXPECT_EQ(cascaded[0]->pos(), placed);
    // Each cascaded window sits 20 pixels right and down from the one before it, starting at the
    // first window's own position.
    EXPECT_EQ(cascaded[1]->pos(), placed + QPoint(20, 20));
    EXPECT_EQ(cascaded[2]->pos(), placed + QPoint(40, 40));
}

TEST_F(WindowOpening, EveryCascadedWindowOpensWhollyOnTheScreen)
{
    MainWindow first;
    first.show();
    const QRect screen = first.screen()->availableGeometry();
    // Enough windows for the cascade to pass the screen's edge twice.
    const int room = std::min(screen.width() - first.frameGeometry().width(),
                              screen.height() - first.frameGeometry().height());
    const int count = 2 * (room / 20 + 2);
    const auto describe = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    for (int i = 0; i < count; ++i) {
        const QList<MainWindow *> before = windows();
        action(first, "actionNewWindow")->trigger();
        const QList<MainWindow *> after = windows();
        // The new window is the one in windows() that was not there before the trigger.
        const auto opened = std::find_if(after.cbegin(), after.cend(),
                                         [&before](MainWindow *window) { return !before.contains(window); });
        ASSERT_NE(opened, after.cend());
        ASSERT_TRUE((*opened)->isVisible());
        ASSERT_TRUE(screen.contains((*opened)->frameGeometry()))
            << "window " << i << " at " << describe((*opened)->frameGeometry()) << " on " << describe(screen);
        // Every second new window is closed at once, so closed windows are mixed into the cascade.
        if (i % 2)
            (*opened)->close();
    }
}

TEST_F(WindowOpening, NewFileFillsAStartPageElseOpensAWindow)
{
    MainWindow window;
    window.show();
    // The first New File fills the empty window itself, under the name "untitled".
    action(window, "actionNewFile")->trigger();
    ASSERT_NE(document(window), nullptr);
    EXPECT_EQ(window.windowFilePath(), QStringLiteral("untitled"));
    EXPECT_EQ(windows().size(), 1);

    // The window now has a document, so the next New File opens a second window with its own
    // untitled tree.
    action(window, "actionNewFile")->trigger();
    ASSERT_EQ(windows().size(), 2);
    MainWindow *other = windows().first() == &window ? windows().last() : windows().first();
    EXPECT_TRUE(other->isVisible());
    ASSERT_NE(document(*other), nullptr);
    EXPECT_EQ(document(*other)->name, QStringLiteral("untitled"));
    EXPECT_NE(document(*other), document(window));
}

TEST_F(WindowOpening, DragsAreAcceptedOnlyWithLocalFilesOrWithoutUrls)
{
    MainWindow window;
    struct Row
    {
        const char *label;
        QList<QUrl> urls;
        bool accepted;
    };
    const QUrl local = QUrl::fromLocalFile(folder.filePath(QStringLiteral("a.vrx")));
    // A drag with only local files, or with no URLs at all, is accepted; one remote URL among them
    // rejects the whole drag.
    for (const Row &row : {Row{"local", {local}, true}, Row{"none", {}, true},
                           Row{"mixed", {local, QUrl(QStringLiteral("https://example.org/b.vrx"))}, false}}) {
        QMimeData data;
        if (!row.urls.isEmpty())
            data.setUrls(row.urls);
        else
            data.setText(QStringLiteral("/a"));
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Events start out accepted, so the flag is cleared so that only the window's handler can
        // accept the event.
        event.setAccepted(false);
        QApplication::sendEvent(&window, &event);
        EXPECT_EQ(event.isAccepted(), row.accepted) << row.label;
    }
}

TEST_F(WindowOpening, DroppedFilesReplaceTheDocumentAndOpenNewWindowsForTheRest)
{
    const QString first = writeDataFile(QStringLiteral("first.vrx"), sample);
    const QString a = writeDataFile(QStringLiteral("a.vrx"), sample);
    const QString b = writeDataFile(QStringLiteral("b.vrx"), sample);
    const QString c = writeDataFile(QStringLiteral("c.vrx"), sample);
    MainWindow window;
    window.show();
    loadAndWait(window, first);
    // The comment makes the current document modified, so the drop must ask before replacing it.
    comment(window, QStringLiteral("/a"));
    const QPoint position = window.pos();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // "No" discards the changes, and the first dropped file then replaces the document.
    dialogs.queue(QStringLiteral("No"));
    QApplication::sendEvent(&window, &drop);
    ASSERT_TRUE(waitFor([&] { return allLoadsDone() && windows().size() == 3 && windowShowing(c); }))
        << windows().size() << " windows, " << dialogs.opened.size() << " dialogs";
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Save changes?"));
    EXPECT_EQ(dialogs.opened[0].text, QStringLiteral("first.vrx has been modified, save changes?"));
    // The first file loads into the same window at the same position; b and c each get a new
    // window, three in all.
    EXPECT_EQ(windowShowing(a), &window);
    EXPECT_EQ(window.pos(), position);
    EXPECT_TRUE(windowShowing(b)->isVisible());
    EXPECT_FALSE(window.isWindowModified());
}

TEST_F(WindowOpening, ExitStopsAtTheFirstWindowWhosePromptIsCancelled)
{
    QList<MainWindow *> modified;
    for (const char *name : {"a.vrx", "b.vrx"}) {
        modified.append(new MainWindow);
        modified.last()->showCascaded();
        loadAndWait(*modified.last(), writeDataFile(QString::fromLatin1(name), sample));
        comment(*modified.last(), QStringLiteral("/a"));
    }
    dialogs.queue(QStringLiteral("Cancel"));
    // Exit prompts each modified window in turn; cancelling the first prompt ends the exit, so
    // only one prompt opens and both windows stay.
    action(*modified.first(), "actionExit")->trigger();
    EXPECT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(visibleWindows().size(), 2);
}

} // namespace
