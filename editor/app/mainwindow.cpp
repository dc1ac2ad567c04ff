/*
 * Runs one document window: a start page, then a file tree view and a dataset view that share one
 * undo stack. A load runs a FileReader on a worker thread while the window is disabled.
 * loadFinished then swaps the new tree in, clears the undo stack, and keeps each replaced tree
 * until no copied clipboard object has its root in it. A save validates first, then asks about
 * changes on disk and about items the target drops, and records what it wrote so the watcher does
 * not report the window's own write. The static open routes a path to the window already showing
 * it, or to a new cascaded one.
 */
#include "mainwindow.h"

#include "clipboard.h"
#include "commands.h"
#include "dataset.h"
#include "datasetview.h"
#include "editactions.h"
#include "file.h"
#include "fileformats.h"
#include "filereader.h"
#include "fileview.h"
#include "filewriter.h"
#include "object.h"
#include "oldcontentscopy.h"
#include "pasteobjectcommand.h"
#include "recentfiles.h"
#include "validator.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace {

// Size caps in pixels for a new window. resizeToScreen takes the smaller of each cap and three
// quarters of the screen.
constexpr int widthLimit = 1400;
constexpr int heightLimit = 900;
constexpr double screenShare = 0.75;
// Each newly cascaded window moves this many pixels right and down from the last.
constexpr int cascadeStep = 20;
constexpr int startPageRecentFiles = 5;
// A load that ends sooner than this never shows its progress dialog.
constexpr int progressDelayMs = 1000;
// At most this many items are listed in a message box's text; the rest are only counted.
constexpr int listedItems = 10;

// The trees of a window that goes stay allocated until the process ends: the
// process-wide clipboard may still hold their objects.
void keepTrees(const QVector<Object *> &roots)
{
    // A heap vector that is never deleted, so nothing runs the trees' destructors, even at exit.
    static auto *trees = new QVector<Object *>;
    *trees += roots;
}

// What the command and its children made or took out of a tree that is in no tree now.
QList<Object *> objectsOutOfTree(const QUndoCommand *command)
{
    QList<Object *> found;
    // Only these two command types report objects of their own; the children of any command are
    // still searched.
    if (const auto *edit = dynamic_cast<const UndoCommand *>(command))
        found += edit->objectsOutOfTree();
    else if (const auto *paste = dynamic_cast<const PasteObjectCommand *>(command))
        found += paste->objectsOutOfTree();
    // Recurses into the children of a macro command, collecting from every level.
    for (int i = 0; i < command->childCount(); ++i)
        found += objectsOutOfTree(command->child(i));
    return found;
}

// The lines of a text wrapped to a width: between words, and inside a word
// only where it is wider than a line.
QStringList wrappedLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // trimmed drops the space left at a break between words.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The first items of a list for a message box's text, whole, each wrapped to
// half the screen's width, then how many more the details hold: a long list
// would push the box's buttons off the screen, so the items take at most half
// of its height.
QString shortList(const QStringList &items, const QWidget *box)
{
    const QRect screenArea = box->screen()->availableGeometry();
    const int lineWidth = screenArea.width() / 2;
    // Lines that fit in half the screen's height. For example, 1080 available pixels and an
    // 18-pixel line spacing give 540 / 18 = 30 lines.
    const int lineBudget = screenArea.height() / 2 / box->fontMetrics().lineSpacing();
    QStringList shown;
    int shownItems = 0;
    // Takes at most listedItems items. The first item whose wrapped lines would pass the budget
    // ends the list, so no item is shown cut.
    for (const QString &item : items.mid(0, listedItems)) {
        const QStringList lines = wrappedLines(item, box->font(), lineWidth);
        if (shown.size() + lines.size() > lineBudget)
            break;
        shown << lines;
        ++shownItems;
    }
    // Counts both the items the budget left out and those past listedItems. For example, 14 items
    // with 10 shown give "and 4 more".
    if (items.size() > shownItems)
        shown << QCoreApplication::translate("MainWindow", "and %1 more").arg(items.size() - shownItems);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

// Shared by every window: how far the next cascaded window moves from where the window system
// placed it.
QPoint MainWindow::windowCascadeOffset;

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , editActions(std::make_unique<EditActions>())
{
    Q_INIT_RESOURCE(startpage);
    ui.setupUi(this);
    // Sets fileView->preferredWidth, so it must come after setupUi.
    resizeToScreen();
    // An empty title widget hides the dock's title bar. The dock itself stays hidden until setFile
    // shows it.
    ui.dockWidget->setTitleBarWidget(new QWidget(ui.dockWidget));
    ui.dockWidget->hide();
    ui.fileView->setUndoStack(&undoStack);
    // Qt calls a signal's slots in the order they were connected. So returnEditActions, connected
    // below, reads the owner this lambda recorded for the same index change.
    connect(&undoStack, &QUndoStack::indexChanged, this, [this] { editActionsOwnerAfterTree = editActions->owner; });
    ui.datasetView->setUndoStack(&undoStack);
    connect(&undoStack, &QUndoStack::indexChanged, this, &MainWindow::returnEditActions);
    // A change to the clipboard can remove the last copied object that points into a replaced
    // tree, which is then freed.
    connect(Clipboard::instance(), &Clipboard::copiedObjectsChanged, this, &MainWindow::freeUnreachableTrees);
    // Built once, so the start page lists the recent files as they were when this window was made.
    buildRecentFilesLabels();

    connect(&undoStack, &QUndoStack::cleanChanged, this, &MainWindow::updateWindowTitle);
    connect(ui.fileView, &FileView::datasetSelected, ui.datasetView, &DatasetView::setDataset);
    connect(&fileWatcher, &FileChangeWatch::changed, this, &MainWindow::fileChanged);
    // Reports a file that still cannot be read only while it is this window's current file and the
    // window is open.
    connect(&fileWatcher, &FileChangeWatch::stillUnreadable, this, [this](const QString &path, const QString &reason) {
        if (file && path == file->filePath && isOpen())
            showLoadFailure(reason);
    });

    // Both views are given this one record holding the Edit menu's actions.
    editActions->duplicateAction = ui.actionDuplicate;
    editActions->deleteAction = ui.actionDelete;
    editActions->copyAction = ui.actionCopy;
    editActions->copyWithScalesAction = ui.actionCopyWithScales;
    editActions->pasteAction = ui.actionPaste;
    editActions->pasteWithScalesAction = ui.actionPasteWithScales;
    ui.fileView->setEditActions(editActions.get());

    // Undo and redo come from the stack, so their enabled state and text follow it. Both go above
    // Duplicate in the Edit menu.
    QAction *undoAction = undoStack.createUndoAction(this, QString());
    undoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    QAction *redoAction = undoStack.createRedoAction(this, QString());
    redoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Y")));
    ui.editMenu->insertAction(ui.actionDuplicate, undoAction);
    ui.editMenu->insertAction(ui.actionDuplicate, redoAction);
    ui.editMenu->insertSeparator(ui.actionDuplicate);

    ui.datasetView->setEditActions(editActions.get());
    connectActions();
    connect(ui.whatIsVrxLabel, &QLabel::linkActivated, this, &MainWindow::openDocumentation);
    connect(ui.clearRecentFilesButton, &QToolButton::clicked, this, &MainWindow::clearRecentFiles);
}

MainWindow::~MainWindow()
{
    // The views use the undo stack and the Edit-actions record while they go,
    // so they go first.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // The stack signals while it goes, after the fields its receivers here use.
    disconnect(&undoStack, nullptr, this, nullptr);
    disconnect(Clipboard::instance(), nullptr, this, nullptr);
    // Every object this window knew is handed to keepTrees rather than deleted: the current root,
    // objects the undo history holds outside it, and the replaced trees.
    keepTrees(documentObjects());
    for (const QVector<Object *> &replaced : qAsConst(replacedTrees))
        keepTrees(replaced);
}

void MainWindow::resizeToScreen()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // For example, a 1920 by 1080 available area gives min(1400, 1440) = 1400 by min(900, 810) =
    // 810.
    const double width = qMin(double(widthLimit), screenShare * available.width());
    const double height = qMin(double(heightLimit), screenShare * available.height());
    resize(int(width), int(height));
    // The file view is offered half the window's width.
    ui.fileView->preferredWidth = int(width / 2);
}

void MainWindow::buildRecentFilesLabels()
{
    auto *layout = new QVBoxLayout(ui.recentFilesGroupBox);
    const QStringList recentFiles = RecentFiles::paths();
    for (const QString &path : recentFiles.mid(0, startPageRecentFiles)) {
        // The text is the HTML-escaped file name, and the link target is the escaped full path.
        auto *label = new QLabel(QStringLiteral("<a href=\"%2\" style=\"text-decoration: none\">%1</a>")
                                     .arg(QFileInfo(path).fileName().toHtmlEscaped(), path.toHtmlEscaped()));
        label->setToolTip(path);
        // The entry itself is loaded, not the link text after HTML decoding.
        connect(label, &QLabel::linkActivated, this, [this, path] { load(path); });
        layout->addWidget(label);
    }
    // With no recent files, the whole section is hidden.
    ui.recentFilesWidget->setVisible(!recentFiles.isEmpty());
}

void MainWindow::connectActions()
{
    connect(ui.actionNewFile, &QAction::triggered, this, &MainWindow::createNewFile);
    connect(ui.actionOpen, &QAction::triggered, this, &MainWindow::showOpenDialog);
    connect(ui.recentFilesMenu, &QMenu::aboutToShow, this, &MainWindow::updateRecentFilesMenu);
    connect(ui.actionReload, &QAction::triggered, this, &MainWindow::reload);
    connect(ui.actionSave, &QAction::triggered, this, &MainWindow::save);
    connect(ui.actionSaveAs, &QAction::triggered, this, &MainWindow::showSaveAsDialog);
    connect(ui.actionNewWindow, &QAction::triggered, this, &MainWindow::openNewWindow);
    // Closes every top-level window, so each window asks about its own unsaved changes in
    // closeEvent.
    connect(ui.actionExit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    connect(ui.actionUseDisplayUnits, &QAction::toggled, ui.fileView, &FileView::setUseDisplayUnits);
    connect(ui.actionUseDisplayUnits, &QAction::toggled, ui.datasetView, &DatasetView::setUseDisplayUnits);
    connect(ui.actionShowTypeColumn, &QAction::toggled, ui.fileView, &FileView::setShowTypeColumn);
    connect(ui.actionZoomIn, &QAction::triggered, ui.datasetView, &DatasetView::zoomIn);
    connect(ui.actionZoomOut, &QAction::triggered, ui.datasetView, &DatasetView::zoomOut);
    connect(ui.actionPlot, &QAction::toggled, ui.datasetView, &DatasetView::setShowPlot);
    connect(ui.datasetView, &DatasetView::showPlotChanged, ui.actionPlot, &QAction::setChecked);
    connect(ui.menuScripts, &QMenu::aboutToShow, this, &MainWindow::updateScriptsMenu);
    connect(ui.actionChangeScriptsDirectory, &QAction::triggered, this, &MainWindow::showScriptsDirectoryDialog);
    connect(ui.actionChangePythonInterpreter, &QAction::triggered, this, &MainWindow::showPythonInterpreterDialog);
    connect(ui.actionOpenDocumentation, &QAction::triggered, this, &MainWindow::openDocumentation);
    connect(ui.actionShowReleaseNotes, &QAction::triggered, this, &MainWindow::showReleaseNotes);
    connect(ui.actionAbout, &QAction::triggered, this, &MainWindow::showAboutDialog);
}

void MainWindow::open(const QString &filename)
{
    // Matches exact path strings among all open windows. The window found is raised and reloaded,
    // and reload asks first if it has unsaved edits.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<MainWindow *>(widget);
        if (window && window->isOpen() && window->file && window->file->filePath == filename) {
            window->raise();
            window->activateWindow();
            window->reload();
            return;
        }
    }
    auto *window = new MainWindow;
    // Marked so that a failed load closes this window again, unless no other window is open.
    window->openedForLoad = true;
    window->showCascaded();
    window->raise();
    window->activateWindow();
    window->load(filename);
}

void MainWindow::load(const QString &filename)
{
    // For a missing file, a window made only for this load closes before the message appears.
    if (!QFileInfo::exists(filename)) {
        closeIfOpenedOnlyForLoad();
        QMessageBox::critical(this, QString(), tr("The file %1 does not exist").arg(filename));
        return;
    }
    // One load per window: the pending one delivers the file as it is now,
    // and a change during it starts another once it has finished.
    if (pendingReader) {
        qDebug() << "A load is pending; not loading" << filename;
        return;
    }
    // An empty result means no unfinished save was found. Otherwise the user chooses which path is
    // read.
    const QString copy = OldContentsCopy::settleUnfinishedSave(filename);
    const QString path = copy.isEmpty() ? filename : pathAfterUnfinishedSave(filename, copy);
    // Owned by this window until loadFinished deletes it. While set, further loads and change
    // notices are refused.
    pendingReader = createFileReader(path);
    // Disabled until loadFinished, so menus and views take no input during the read.
    setEnabled(false);
    // Taken before the read, so a change made while reading no longer matches this state and is
    // reported later.
    loadStartState = FileChangeWatch::stateOf(path);

    // A minimum and maximum of zero make a busy indicator. With no cancel or close button, the
    // load cannot be abandoned.
    auto *progress = new QProgressDialog(tr("Loading %1...").arg(QFileInfo(path).fileName()), QString(), 0, 0, this);
    progress->setWindowFlags(progress->windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
    progress->setCancelButton(nullptr);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(progressDelayMs);
    progress->setValue(0);

    // The dialog is closed before loadFinished runs, because connections fire in order. The dialog
    // and the watcher then delete themselves.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, progress, &QWidget::close);
    connect(watcher, &QFutureWatcherBase::finished, this, &MainWindow::loadFinished);
    connect(watcher, &QFutureWatcherBase::finished, progress, &QObject::deleteLater);
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    // read runs on a thread of the global pool. Its bool is not looked at: loadFinished checks
    // pendingReader->root instead.
    watcher->setFuture(QtConcurrent::run(pendingReader, &FileReader::read));
}

void MainWindow::loadFinished()
{
    setEnabled(true);
    // Both flags are read and reset here, so they apply to this load only.
    const bool followedChange = std::exchange(loadingChange, false);
    const QString oldContentsOf = std::exchange(readingOldContentsOf, QString());
    // A missing reader, or one that produced no root, is a failure.
    if (!pendingReader || !pendingReader->root) {
        qDebug("Failed to load file");
        QString text;
        QString failedPath;
        // Without a reader there is no text, so no message is shown at all.
        if (pendingReader) {
            failedPath = pendingReader->path;
            const QString path = QDir::toNativeSeparators(pendingReader->path);
            text = pendingReader->errorString.isEmpty()
                       ? tr("%1 could not be read.").arg(path)
                       : tr("%1 could not be loaded:\n%2").arg(path, pendingReader->errorString);
        }
        delete pendingReader;
        pendingReader = nullptr;
        closeIfOpenedOnlyForLoad();
        // Without a word here, opening a broken file would look like nothing happened.
        if (!text.isEmpty() && followedChange)
            fileWatcher.reportIfUnchanged(failedPath, text);
        else if (!text.isEmpty())
            showLoadFailure(text);
        return;
    }
    File *root = pendingReader->root;
    const QString path = root->filePath;
    // Path and messages are copied out before the reader is deleted below.
    const QStringList messages = pendingReader->messages;
    // Old contents are a document of their own: bound to the copy's path, a
    // save would write into the copy, which the next open may delete.
    if (!oldContentsOf.isEmpty()) {
        root->filePath.clear();
        root->name = tr("Old contents of %1").arg(QFileInfo(oldContentsOf).fileName());
    }
    // Only this document's file is watched; for old contents the path has just been cleared.
    fileWatcher.watchOnly(root->filePath);
    // Records the state and the lost items that save later checks against this path.
    origin = DocumentOrigin(root->filePath, pendingReader->itemsLostOnSave, loadStartState);
    delete pendingReader;
    pendingReader = nullptr;

    // Undo would act on the tree being replaced, which is no longer shown,
    // and a save would then write what the window does not show.
    const QVector<Object *> replaced = documentObjects();
    undoStack.clear();
    setFile(root);
    // Each replaced set is kept whole until no copied clipboard object has its root among it.
    if (!replaced.isEmpty()) {
        replacedTrees.append(replaced);
        freeUnreachableTrees();
    }
    if (oldContentsOf.isEmpty()) {
        setWindowFilePath(path);
        RecentFiles::record(path);
        // A file that changed while it was read is reported again.
        fileWatcher.markShown(path, loadStartState);
    } else {
        setWindowFilePath(root->name);
    }
    if (!messages.isEmpty())
        showLoadProblems(path, messages);
}

void MainWindow::showLoadProblems(const QString &path, const QStringList &messages)
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), QString(), QMessageBox::Ok, this);
    // The box itself is passed so that wrapping uses its own font and screen.
    box.setText(tr("The following problem(s) occurred while loading %1:\n\n%2\n").arg(path, shortList(messages, &box)));
    box.setDetailedText(messages.join(QLatin1Char('\n')));
    box.exec();
}

void MainWindow::showLoadFailure(const QString &text)
{
    QMessageBox::warning(this, tr("Cannot load file"), text);
}

// A save of `path` in place was killed or the machine went down: `copy` holds
// the contents from before it. Returns the file to load.
QString MainWindow::pathAfterUnfinishedSave(const QString &path, const QString &copy)
{
    QMessageBox box(QMessageBox::Warning, tr("Unfinished save"),
                    tr("A save of %1 did not finish, and the file may be incomplete. Its contents from before "
                       "that save are kept in %2.")
                        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(copy)),
                    QMessageBox::NoButton, this);
    box.setInformativeText(tr("Put the old contents back into the file, open the copy, or keep the file as it is "
                              "and delete the copy?"));
    QPushButton *putBack = box.addButton(tr("Put Back the Old Contents"), QMessageBox::AcceptRole);
    QPushButton *openCopy = box.addButton(tr("Open the Copy"), QMessageBox::ActionRole);
    QPushButton *keep = box.addButton(tr("Keep the File as It Is"), QMessageBox::DestructiveRole);
    // Enter keeps both files; without a reject role Escape does nothing.
    box.setDefaultButton(openCopy);
    box.exec();
    QString error;
    // If the restore or the delete fails, the message is shown and the load still goes on with the
    // file's own path.
    if (box.clickedButton() == putBack && !OldContentsCopy::restore(path, &error))
        QMessageBox::critical(this, tr("Cannot put back the old contents"), error);
    else if (box.clickedButton() == keep && !OldContentsCopy::discard(path, &error))
        QMessageBox::warning(this, tr("Cannot delete the copy"), error);
    // Put Back and Keep both read the file at its own path. Only Open the Copy reads the copy, and
    // marks the load as old contents.
    if (box.clickedButton() != openCopy)
        return path;
    readingOldContentsOf = path;
    return copy;
}

void MainWindow::closeIfOpenedOnlyForLoad()
{
    // Only a window made for a load, and left without a file by it, closes itself.
    if (!openedForLoad || file)
        return;
    // The last open window stays: closing it would end the program.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<MainWindow *>(widget);
        if (window && window != this && window->isOpen()) {
            close();
            return;
        }
    }
}

void MainWindow::setFile(File *file)
{
    this->file = file;
    // The dataset view is emptied first so it shows nothing from the previous tree.
    ui.datasetView->setDataset(nullptr);
    ui.fileView->setFile(file);
    ui.dockWidget->show();
    ui.stackedWidget->setCurrentWidget(ui.dataPage);
    enableActions();
}

QVector<Object *> MainWindow::documentObjects() const
{
    // The current root plus each object the undo history holds outside the tree, each listed once.
    QVector<Object *> objects;
    if (file)
        objects.append(file);
    for (int i = 0; i < undoStack.count(); ++i) {
        for (Object *object : objectsOutOfTree(undoStack.command(i))) {
            if (!objects.contains(object))
                objects.append(object);
        }
    }
    return objects;
}

void MainWindow::freeUnreachableTrees()
{
    const QList<Object *> &copied = Clipboard::instance()->copiedObjects;
    // Walks backwards, so removing entry i does not shift the entries still to visit.
    for (int i = replacedTrees.size() - 1; i >= 0; --i) {
        const QVector<Object *> &replaced = replacedTrees[i];
        const bool onClipboard = std::any_of(copied.cbegin(), copied.cend(), [&replaced](const Object *object) {
            // A copied object keeps a whole set alive when its root is one of the set's objects.
            return replaced.contains(object->root());
        });
        if (onClipboard)
            continue;
        // Deletes every object of the set: the replaced root and the objects that were outside it.
        qDeleteAll(replaced);
        replacedTrees.remove(i);
    }
}

void MainWindow::returnEditActions()
{
    // After an undo or redo, the file view takes the Edit actions back unless the dataset view
    // held them.
    if (editActionsOwnerAfterTree != ui.datasetView)
        ui.fileView->updateActions();
}

void MainWindow::itemSelected(const QModelIndex &current, const QModelIndex &previous)
{
    Q_UNUSED(previous)
    auto *object = static_cast<Object *>(current.internalPointer());
    // qobject_cast gives null for anything but a dataset, which empties the dataset view.
    ui.datasetView->setDataset(qobject_cast<Dataset *>(object));
}

void MainWindow::enableActions()
{
    // Turns on the actions that need a document; setFile calls this.
    for (QAction *action : {ui.actionSave, ui.actionSaveAs, ui.actionReload, ui.actionUseDisplayUnits,
                            ui.actionZoomIn, ui.actionZoomOut})
        action->setEnabled(true);
}

void MainWindow::reload()
{
    qDebug("reload()");
    // A new document that was never saved has no file to read again.
    if (!file || file->filePath.isEmpty())
        return;
    if (!undoStack.isClean()) {
        QMessageBox box(QMessageBox::Question, tr("Reload?"),
                        tr("%1 has unsaved changes. Reload anyway?").arg(QFileInfo(file->filePath).fileName()));
        QPushButton *reloadButton = box.addButton(tr("Reload"), QMessageBox::YesRole);
        // Enter keeps the unsaved edits: only a click on Reload drops them.
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        if (box.clickedButton() != reloadButton)
            return;
    }
    // A reload goes through load, so an unfinished save of this path is offered again.
    load(file->filePath);
}

void MainWindow::fileChanged(const QString &path)
{
    if (!file || path != file->filePath || !isOpen())
        return;
    // One rewrite on disk notifies several times. The question already open
    // answers for them all, and a pending load looks at the file's time when it ends.
    if (askingToReload || pendingReader)
        return;
    // With no unsaved edits, a change on disk is read without asking.
    if (undoStack.isClean()) {
        loadChangedFile(path);
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Reload?"), tr("The file has changed on disk. Do you want to reload it?"),
                    QMessageBox::NoButton, this);
    QPushButton *reloadButton = box.addButton(tr("Reload"), QMessageBox::AcceptRole);
    QPushButton *keepButton = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape keep the unsaved edits: only a click on Reload drops them.
    box.setDefaultButton(keepButton);
    box.setEscapeButton(keepButton);
    // Set around exec, whose event loop may deliver more change notices for the same rewrite.
    askingToReload = true;
    box.exec();
    askingToReload = false;
    if (box.clickedButton() == reloadButton) {
        loadChangedFile(path);
        return;
    }
    // The platform stops watching a file that was replaced or removed. The
    // file as it is now was declined: only a further change asks again.
    fileWatcher.addPath(path);
    fileWatcher.markShown(path, FileChangeWatch::stateOf(path));
}

void MainWindow::loadChangedFile(const QString &path)
{
    load(path);
    // A load that did not start, as for a missing file, leaves no pending reader and so sets no
    // flag.
    loadingChange = pendingReader != nullptr;
}

void MainWindow::showCascaded()
{
    // Shown first, so the window system has placed it and frameGeometry holds its real frame.
    show();
    const QRect screenArea = screen()->availableGeometry();
    // For example, the third window after a reset moves 40 pixels right and down from its system
    // placement.
    QRect frame = frameGeometry().translated(windowCascadeOffset);
    // A cascade that would leave the screen starts again where the window system placed the window.
    if (!screenArea.contains(frame)) {
        windowCascadeOffset = QPoint();
        frame = frameGeometry();
    }
    move(frame.topLeft());
    // The step is added whether or not the cascade restarted, so the next window follows this one.
    windowCascadeOffset += QPoint(cascadeStep, cascadeStep);
}

void MainWindow::openNewWindow()
{
    auto *window = new MainWindow;
    window->showCascaded();
}

void MainWindow::handleMessage(quint32 instanceId, const QByteArray &message)
{
    Q_UNUSED(instanceId)
    QStringList arguments;
    QDataStream stream(message);
    // The list was written by a later start: the program path first, then absolute file paths.
    stream >> arguments;
    // A message that arrived in pieces or is no argument list names no files.
    if (stream.status() != QDataStream::Ok)
        return;
    // Each file is opened in the window already showing it, or in a new one.
    for (const QString &path : arguments.mid(1))
        open(path);
}

void MainWindow::createNewFile()
{
    MainWindow *target = this;
    // A window that already holds a document keeps it; the new document goes to a new window.
    if (file) {
        target = new MainWindow;
        target->showCascaded();
    }
    target->setFile(new File);
    target->setWindowFilePath(QStringLiteral("untitled"));
}

bool MainWindow::offerToSaveChanges()
{
    if (undoStack.isClean() || !file)
        return true;
    const auto answer = QMessageBox::question(this, tr("Save changes?"),
                                              tr("%1 has been modified, save changes?").arg(file->name),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // No, or a box closed without an answer, goes on without saving.
    if (answer != QMessageBox::Yes)
        return true;
    save();
    // True only when the save left the stack clean, so a failed or refused save stops the caller.
    return undoStack.isClean();
}

void MainWindow::showOpenDialog()
{
    if (!offerToSaveChanges())
        return;
    const QStringList recentFiles = RecentFiles::paths();
    // Starts in the folder of the most recent file, or in the home folder.
    const QString folder = recentFiles.isEmpty() ? QDir::homePath() : QFileInfo(recentFiles.first()).path();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open File"), folder,
                                                      tr("All Files (*.*);;VRX Files (*.vrx);;MAT Files (*.mat)"));
    if (!path.isEmpty())
        load(path);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!undoStack.isClean() && file) {
        const auto answer = QMessageBox::warning(this, tr("Save Changes?"),
                                                 tr("%1 has been modified. Save changes?").arg(file->name),
                                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                 QMessageBox::Yes);
        if (answer == QMessageBox::Yes)
            save();
        // A save that failed or was cancelled keeps the window and its edits.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !undoStack.isClean())) {
            event->ignore();
            return;
        }
    }
    // The dataset view lets go of its dataset before the window closes.
    ui.datasetView->setDataset(nullptr);
    // From here on isOpen is false, so open, fileChanged and closeIfOpenedOnlyForLoad treat the
    // window as gone.
    closedByUser = true;
    QMainWindow::closeEvent(event);
}

bool MainWindow::save()
{
    if (!file)
        return false;
    // A document without a path goes through Save As instead.
    if (file->filePath.isEmpty())
        return saveAs(file->filePath);
    // Written over, the file would lose its format: the document goes to a file of its own.
    if (origin.isReplacedByAnotherFormat(file->filePath))
        return saveAs(pathInKeptFormat(file->filePath));
    // Any validation error blocks the save. Each error is listed as the object's path and the
    // message, sorted.
    Validator validator;
    validator.validate(file);
    const QMap<QObject *, QStringList> errors = validator.errors();
    if (!errors.isEmpty()) {
        QStringList lines;
        for (auto entry = errors.cbegin(); entry != errors.cend(); ++entry) {
            const QString path = static_cast<Object *>(entry.key())->path();
            for (const QString &error : entry.value())
                lines << QStringLiteral("%1: %2").arg(path, error);
        }
        lines.sort();
        QMessageBox box(QMessageBox::Critical, tr("Cannot save file"), tr("There are errors in the file"),
                        QMessageBox::Ok, this);
        box.setInformativeText(shortList(lines, &box));
        box.setDetailedText(lines.join(QLatin1Char('\n')));
        box.exec();
        return false;
    }
    const QString path = file->filePath;
    // The checks run in order: first a change on disk since the last read or write, then items
    // this target would drop. A No to either leaves the file as it is.
    if (origin.isChangedOnDisk(path, FileChangeWatch::stateOf(path)) && !confirmSaveOverChangedFile())
        return false;
    const QStringList itemsLost = origin.itemsLostBySavingTo(path);
    if (!itemsLost.isEmpty() && !confirmSaveOverOrigin(itemsLost))
        return false;
    // States from before and after the write tell whether a failed write still touched the file.
    const FileChangeWatch::FileState before = FileChangeWatch::stateOf(path);
    const std::unique_ptr<FileWriter> writer(createFileWriter(file, path));
    const bool written = writer->write();
    // What this window wrote, or put back after a failed write, is no change on disk to ask about.
    const FileChangeWatch::FileState after = FileChangeWatch::stateOf(path);
    if (written || after != before)
        fileWatcher.markShown(path, after);
    if (!written) {
        // A failed write with a changed state is also recorded in origin, along with the state
        // before.
        origin.markPutBack(path, before, after);
        if (writer->saveAsAdvised)
            return offerSaveAs(writer->errorString);
        QMessageBox::critical(this, tr("Cannot save file"), writer->errorString);
        return false;
    }
    // The stack is made clean only after a successful write; offerToSaveChanges and closeEvent
    // depend on this.
    undoStack.setClean();
    origin.markWritten(path, after);
    // Writer messages warn but do not fail the save.
    if (!writer->messages.isEmpty())
        showSaveProblems(file->filePath, writer->messages);
    return true;
}

bool MainWindow::confirmSaveOverOrigin(const QStringList &itemsLost)
{
    QMessageBox box(QMessageBox::Warning, tr("Replace file?"), QString(), QMessageBox::Yes | QMessageBox::No, this);
    box.setText(tr("Saving over %1 drops or changes %n item(s) of the file that the document does not hold as "
                   "the file does. Save anyway?",
                   nullptr, itemsLost.size())
                    .arg(QDir::toNativeSeparators(file->filePath)));
    box.setInformativeText(shortList(itemsLost, &box));
    box.setDetailedText(itemsLost.join(QLatin1Char('\n')));
    // No is the default, so Enter never drops items.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool MainWindow::confirmSaveOverChangedFile()
{
    QMessageBox box(QMessageBox::Warning, tr("Replace file?"),
                    tr("%1 has changed on disk since the document was read from it or saved to it. Saving replaces "
                       "the file as it is now with the document, and that change is lost. Save anyway?")
                        .arg(QDir::toNativeSeparators(file->filePath)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("To keep the other change, answer No and save the document under another name, or "
                              "reload the file."));
    // No is the default, so Enter never replaces the changed file.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool MainWindow::offerSaveAs(const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, tr("Cannot save file"), reason, QMessageBox::NoButton, this);
    QPushButton *saveAsButton = box.addButton(tr("Save As..."), QMessageBox::AcceptRole);
    box.setDefaultButton(saveAsButton);
    box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    // Returns what Save As returns, so the caller's save succeeds only if the new file was
    // written.
    return box.clickedButton() == saveAsButton && saveAs(file->filePath);
}

void MainWindow::showSaveProblems(const QString &path, const QStringList &messages)
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), QString(), QMessageBox::Ok, this);
    box.setText(tr("The following problem(s) occurred while saving %1:\n\n%2\n").arg(path, shortList(messages, &box)));
    box.setDetailedText(messages.join(QLatin1Char('\n')));
    box.exec();
}

void MainWindow::showSaveAsDialog()
{
    if (file)
        saveAs(file->filePath);
}

QString MainWindow::askSavePath(const QString &proposedPath)
{
    QString proposed = proposedPath;
    // Asks again until the user cancels, which gives an empty path, or picks a path that no other
    // format would replace.
    for (;;) {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save File"), proposed, QStringLiteral("VRX Files (*.vrx);;MAT Files (*.mat);;All Files (*.*)"));
        if (path.isEmpty() || !origin.isReplacedByAnotherFormat(path))
            return path;
        QMessageBox::warning(this, tr("Cannot save file"),
                             tr("%1 cannot be used: the document was read from it, and a save would replace it with "
                                "a file of another format. Choose another name.")
                                 .arg(QDir::toNativeSeparators(path)));
        // After each refusal, the kept-format path is proposed next.
        proposed = pathInKeptFormat(path);
    }
}

bool MainWindow::saveAs(const QString &proposedPath)
{
    const QString path = askSavePath(proposedPath);
    if (path.isEmpty())
        return false;
    const QString previousPath = file->filePath;
    const QString previousName = file->name;
    const QString previousTitle = windowFilePath();
    // Set before save, because save writes to file->filePath.
    file->setFilePath(path);
    setWindowFilePath(path);
    // save runs again for the new path, so its validation and confirmations can still refuse.
    if (save()) {
        // After a successful save only the new path is watched.
        fileWatcher.watchOnly(path);
        return true;
    }
    // The window goes on naming the file it shows, not one that was never written.
    file->setFilePath(previousPath);
    file->name = previousName;
    setWindowFilePath(previousTitle);
    return false;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        // A single non-local URL refuses the whole drag. A drag with no URLs is accepted here and
        // ignored on drop.
        if (!url.isLocalFile())
            return;
    }
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !offerToSaveChanges())
        return;
    event->acceptProposedAction();
    // The first file replaces this window's document, and each other file gets a new window.
    load(urls.first().toLocalFile());
    for (const QUrl &url : urls.mid(1)) {
        auto *window = new MainWindow;
        window->openedForLoad = true;
        window->load(url.toLocalFile());
        // isOpen is checked because load may already have closed a window made for a file that is
        // missing.
        if (window->isOpen())
            window->showCascaded();
    }
}

void MainWindow::updateWindowTitle(bool clean)
{
    // The title shows the modified mark whenever the stack is not clean.
    setWindowModified(!clean);
}

void MainWindow::updateRecentFilesMenu()
{
    ui.recentFilesMenu->clear();
    // Rebuilt each time the menu opens, so it follows loads made in other windows.
    for (const QString &path : RecentFiles::paths().mid(0, RecentFiles::maximumCount)) {
        QAction *entry = ui.recentFilesMenu->addAction(QFileInfo(path).fileName());
        connect(entry, &QAction::triggered, this, [this, path] { load(path); });
    }
    ui.recentFilesMenu->addSeparator();
    QAction *clearAction = ui.recentFilesMenu->addAction(tr("Clear Menu"));
    connect(clearAction, &QAction::triggered, this, &MainWindow::clearRecentFiles);
}

void MainWindow::clearRecentFiles()
{
    RecentFiles::clear();
    // Only the start page section is hidden here; the menu rebuilds itself empty the next time it
    // opens.
    ui.recentFilesWidget->hide();
}

bool MainWindow::isOpen() const
{
    // False from the first close that closeEvent accepts.
    return !closedByUser;
}
