/*
 * Builds the document pane, which has a tree page over FileTreeModel and a list page showing
 * FileTableModel through FileFilterModel. update() switches between the pages according to the
 * filter text and the favorites button. The selection field holds the selected objects sorted by
 * path and decides which context-menu actions and shared Edit actions are enabled. Object edits
 * are pushed as commands on the undo stack, and each index change of the stack runs reset, which
 * revalidates the file, refreshes both models and restores expansion and selection by path.
 * Favorites are paths kept in QSettings and handed to the filter model.
 */
#include "fileview.h"

#include "attribute.h"
#include "attributedialog.h"
#include "clipboard.h"
#include "commands.h"
#include "dataset.h"
#include "datasetdialog.h"
#include "editactions.h"
#include "editcommands.h"
#include "file.h"
#include "filefiltermodel.h"
#include "fileitemdelegate.h"
#include "filetablemodel.h"
#include "filetreemodel.h"
#include "groupdialog.h"
#include "pasteobjectcommand.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QUndoStack>

#include <algorithm>

namespace {

// Settings key whose value is the list of favorite paths.
const QString FavoritesKey = QStringLiteral("favorites");
// The least widths of the name, type, value and unit columns of the tree and of the list.
constexpr int treeWidths[] = {180, 50, 70, 45};
constexpr int listWidths[] = {300, 50, 70, 45};

QStringList readFavorites()
{
    // With nothing stored, QSettings returns an invalid variant, and toStringList turns it into an
    // empty list.
    return QSettings().value(FavoritesKey).toStringList();
}

QStringList pathsOf(const QList<Object *> &objects)
{
    QStringList paths;
    for (const Object *object : objects)
        paths << object->path();
    return paths;
}

// Each path is computed once and paired with its object. stable_sort keeps the incoming order of
// equal paths, and QString's operator< compares them case-sensitively.
void sortByPath(QList<Object *> &objects)
{
    QList<QPair<QString, Object *>> keyed;
    for (Object *object : objects)
        keyed.append({object->path(), object});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    objects.clear();
    for (const auto &entry : keyed)
        objects.append(entry.second);
}

// Sorts without regard to case, so "a/b" comes before "A/c", whereas a case-sensitive order would
// put "A/c" first. The set has already removed duplicate paths.
QStringList sortedWithoutCase(const QSet<QString> &paths)
{
    QStringList list(paths.cbegin(), paths.cend());
    std::sort(list.begin(), list.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return list;
}

} // namespace

// qobject_cast gives null for a null pointer, so a null entry counts as no dataset.
bool allDatasets(const QList<Object *> &objects)
{
    return std::all_of(objects.cbegin(), objects.cend(),
                       [](Object *object) { return qobject_cast<Dataset *>(object) != nullptr; });
}

bool anyDataset(const QList<Object *> &objects)
{
    return std::any_of(objects.cbegin(), objects.cend(),
                       [](Object *object) { return qobject_cast<Dataset *>(object) != nullptr; });
}

FileView::FileView(QWidget *parent)
    : QWidget(parent)
{
    // The form's icons live in a static library.
    Q_INIT_RESOURCE(treeicons);
    ui.setupUi(this);
    // These attributes only matter on macOS; other platforms ignore them.
    for (QWidget *widget : {static_cast<QWidget *>(ui.filterLineEdit), static_cast<QWidget *>(ui.treeView)}) {
        widget->setAttribute(Qt::WA_MacShowFocusRect, false);
        widget->setAttribute(Qt::WA_MacSmallSize, true);
    }

    // The tree view uses the tree model directly. Both models get the validator that reset fills
    // before it refreshes them.
    treeModel = new FileTreeModel(this);
    treeModel->setValidator(&validator);
    ui.treeView->setModel(treeModel);
    ui.treeView->setItemDelegate(new FileItemDelegate(ui.treeView));
    // Columns 0 to 3 start at their least widths, and the type column stays hidden until
    // setShowTypeColumn shows it.
    for (int column = 0; column < 4; ++column)
        ui.treeView->setColumnWidth(column, treeWidths[column]);
    ui.treeView->setColumnHidden(FileModel::TypeColumn, true);

    tableModel = new FileTableModel(this);
    tableModel->setValidator(&validator);

    // Favorites are loaded before the source model is set. Matching ignores case, so typing "temp"
    // also finds "Temp".
    filterModel = new FileFilterModel(this);
    filterModel->setFavorites(readFavorites());
    filterModel->invalidate();
    filterModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    filterModel->setSourceModel(tableModel);

    ui.filterTreeView->setModel(filterModel);
    ui.filterTreeView->setItemDelegate(new FileItemDelegate(ui.filterTreeView));
    for (int column = 0; column < 4; ++column)
        ui.filterTreeView->setColumnWidth(column, listWidths[column]);
    ui.filterTreeView->setColumnHidden(FileModel::TypeColumn, true);
    // The list is ordered by name, ascending, through the proxy.
    ui.filterTreeView->sortByColumn(FileModel::NameColumn, Qt::AscendingOrder);

    // Each text change becomes the proxy's pattern. The next connection runs update(), which shows
    // the list page as soon as any text is present.
    connect(ui.filterLineEdit, &QLineEdit::textChanged, filterModel,
            QOverload<const QString &>::of(&QSortFilterProxyModel::setFilterRegExp));
    connect(ui.filterLineEdit, &QLineEdit::textChanged, this, &FileView::update);
    // Expanding rows can bring in longer names and values, so the tree's columns are fitted again.
    connect(ui.treeView, &QTreeView::expanded, this, [this] { fitColumns(ui.treeView, treeWidths); });
    // Both selection models feed handleSelection, which reads from whichever view is current at
    // that moment.
    connect(ui.treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileView::handleSelection);
    connect(ui.filterTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileView::handleSelection);

    auto *filterShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    // The shortcut acts only while focus is inside the pane, so other panes can use Ctrl+F for
    // themselves.
    filterShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(filterShortcut, &QShortcut::activated, this, &FileView::filter);

    buildContextMenu();

    // Qt calls these two slots in the order they were connected. The proxy first switches
    // favorites-only mode and refilters, and update() then picks the page.
    connect(ui.toolButton, &QToolButton::toggled, this, [this](bool favoritesOnly) {
        filterModel->setFavoritesOnly(favoritesOnly);
        filterModel->invalidate();
    });
    connect(ui.toolButton, &QToolButton::toggled, this, &FileView::update);
    connect(ui.treeView, &QWidget::customContextMenuRequested, this, &FileView::showContextMenu);
    connect(ui.filterTreeView, &QWidget::customContextMenuRequested, this, &FileView::showContextMenu);
    // A copy made in any pane rechecks Paste here, but updatePasteAction ignores it unless this
    // pane owns the Edit actions.
    connect(Clipboard::instance(), &Clipboard::copiedObjectsChanged, this, &FileView::updatePasteAction);

    // The pane watches its own events for the Escape key and its viewports' events for resizes.
    installEventFilter(this);
    // The columns follow the room the views have.
    ui.treeView->viewport()->installEventFilter(this);
    ui.filterTreeView->viewport()->installEventFilter(this);
}

FileView::~FileView()
{
    // The menu has no parent, so it must be deleted here. Its actions are children of the pane and
    // are deleted with it.
    delete contextMenu;
}

void FileView::buildContextMenu()
{
    contextMenu = new QMenu;
    // The actions belong to the pane, so they live exactly as long as it does.
    auto addAction = [this](QMenu *menu, const QString &text, const char *name) {
        QAction *action = menu->addAction(text);
        action->setParent(this);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    QMenu *newMenu = contextMenu->addMenu(tr("New"));
    groupAction = addAction(newMenu, tr("Group"), "groupAction");
    datasetAction = addAction(newMenu, tr("Dataset"), "datasetAction");
    attributeAction = addAction(newMenu, tr("Attribute"), "attributeAction");
    contextMenu->addSeparator();
    expandChildrenAction = addAction(contextMenu, tr("Expand Children"), "expandChildrenAction");
    collapseAllAction = addAction(contextMenu, tr("Collapse All"), "collapseAllAction");
    contextMenu->addSeparator();
    copyPathAction = addAction(contextMenu, tr("Copy Path"), "copyPathAction");
    // This separator is kept as the place where setEditActions inserts Paste and Delete, right
    // after Copy Path.
    copyPathSeparator = contextMenu->addSeparator();
    QMenu *favoritesMenu = contextMenu->addMenu(tr("Favorites"));
    addFavoritesAction = addAction(favoritesMenu, tr("Add Selected"), "addFavoritesAction");
    removeFavoritesAction = addAction(favoritesMenu, tr("Remove Selected"), "removeFavoritesAction");
    clearFavoritesAction = addAction(favoritesMenu, tr("Clear Favorites"), "clearFavoritesAction");
    flattenAction = addAction(contextMenu, tr("Flatten"), "flattenAction");
    propertiesAction = addAction(contextMenu, tr("Properties"), "propertiesAction");

    connect(groupAction, &QAction::triggered, this, &FileView::showGroupDialog);
    connect(datasetAction, &QAction::triggered, this, &FileView::showDatasetDialog);
    connect(attributeAction, &QAction::triggered, this, &FileView::showAttributeDialog);
    // A lambda is used so that triggered(bool) does not reach expandChildren. The call then uses
    // the default index, which means the current selection.
    connect(expandChildrenAction, &QAction::triggered, this, [this] { expandChildren(); });
    connect(collapseAllAction, &QAction::triggered, this, &FileView::collapseAll);
    connect(copyPathAction, &QAction::triggered, this, &FileView::copySelectedObjectPaths);
    connect(addFavoritesAction, &QAction::triggered, this, &FileView::addSelectedObjectsToFavorites);
    connect(removeFavoritesAction, &QAction::triggered, this, &FileView::removeSelectedObjectsFromFavorites);
    connect(clearFavoritesAction, &QAction::triggered, this, &FileView::clearFavorites);
    connect(flattenAction, &QAction::triggered, this, &FileView::flattenSelectedDatasets);
    connect(propertiesAction, &QAction::triggered, this, &FileView::showPropertiesDialog);
}

bool FileView::eventFilter(QObject *watched, QEvent *event)
{
    // A resize refits the view whose viewport changed. The event is still passed on so the
    // viewport handles it as usual.
    if (event->type() == QEvent::Resize) {
        if (watched == ui.treeView->viewport())
            fitColumns(ui.treeView, treeWidths);
        else if (watched == ui.filterTreeView->viewport())
            fitColumns(ui.filterTreeView, listWidths);
        return QWidget::eventFilter(watched, event);
    }
    // Clearing the text emits textChanged, so update() returns to the tree unless favorites-only
    // is on. Focus then goes to the view that is current after the switch, and the event is
    // consumed.
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        ui.filterLineEdit->clear();
        currentView()->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FileView::fitColumns()
{
    fitColumns(ui.treeView, treeWidths);
    fitColumns(ui.filterTreeView, listWidths);
}

// Values, then names, as wide as their texts where the pane has room: values
// take at most half of it, and names leave the type, value and unit columns in sight.
void FileView::fitColumns(QTreeView *view, const int leastWidths[])
{
    const int room = view->viewport()->width();
    const auto fit = [view](int column, int least, int most) {
        view->resizeColumnToContents(column);
        // Least wins over most when the room is small. In a 300-pixel tree viewport the value
        // column gets its text width, clamped to 70..150.
        view->setColumnWidth(column, std::max(least, std::min(view->columnWidth(column), most)));
    };
    fit(FileModel::ValueColumn, leastWidths[FileModel::ValueColumn], room / 2);
    // Names get what the value, unit and visible type columns leave. For example, with 300 pixels,
    // value 100 and unit 45, names may take up to 155 but still get their least of 180 in the
    // tree.
    int others = view->columnWidth(FileModel::ValueColumn) + view->columnWidth(FileModel::UnitColumn);
    if (!view->isColumnHidden(FileModel::TypeColumn))
        others += view->columnWidth(FileModel::TypeColumn);
    fit(FileModel::NameColumn, leastWidths[FileModel::NameColumn], room - others);
}

QSize FileView::sizeHint() const
{
    // Only the width is preferred; the height is the one QWidget suggests.
    return QSize(preferredWidth, QWidget::sizeHint().height());
}

void FileView::setFile(File *newFile)
{
    // Expansion and a single selection are captured as paths before the models change. They are
    // restored wherever the same paths exist in the new document.
    const QStringList expanded = expandedItems();
    const QString selected = selectionPath();

    file = newFile;
    treeModel->setFile(file);
    // This expands the root row, so its children are visible at once.
    ui.treeView->expandToDepth(0);
    tableModel->setFile(file);
    filterModel->invalidate();

    // With index -1, position stays negative, so no command's object is selected.
    reset(-1);
    expandItems(expanded, selected);
}

void FileView::setUndoStack(QUndoStack *stack)
{
    undoStack = stack;
    // A push, undo or redo changes the index and rebuilds the pane. The object of the command at
    // that index is then selected.
    connect(undoStack, &QUndoStack::indexChanged, this, QOverload<int>::of(&FileView::reset));
    treeModel->setUndoStack(undoStack);
    tableModel->setUndoStack(undoStack);
}

void FileView::setEditActions(EditActions *actions)
{
    editActions = actions;
    // The resulting order is Copy, Copy Path, Paste, Delete, then the separator.
    contextMenu->insertAction(copyPathAction, editActions->copyAction);
    contextMenu->insertAction(copyPathSeparator, editActions->pasteAction);
    contextMenu->insertAction(copyPathSeparator, editActions->deleteAction);
}

QStringList FileView::selectedPaths() const
{
    return pathsOf(selection);
}

QString FileView::selectionPath() const
{
    // An empty string means none or several objects are selected, and then update and reset do no
    // reselection by path.
    return selection.size() == 1 ? selection.first()->path() : QString();
}

void FileView::setUseDisplayUnits(bool useDisplayUnits)
{
    treeModel->setUseDisplayUnits(useDisplayUnits);
    tableModel->setUseDisplayUnits(useDisplayUnits);
    // The rebuild makes values appear in the chosen units.
    reset(-1);
}

void FileView::setShowTypeColumn(bool showTypeColumn)
{
    ui.treeView->setColumnHidden(FileModel::TypeColumn, !showTypeColumn);
    ui.filterTreeView->setColumnHidden(FileModel::TypeColumn, !showTypeColumn);
}

void FileView::updateActions()
{
    const bool single = selection.size() == 1;
    Object *object = singleSelectedObject();
    const bool singleGroup = qobject_cast<Group *>(object) != nullptr;
    const bool singleDataset = qobject_cast<Dataset *>(object) != nullptr;
    const bool singleAttribute = qobject_cast<Attribute *>(object) != nullptr;

    // The Edit actions are shared among panes. This pane marks itself as owner and calls release
    // before connecting the actions' triggered signals to its own slots.
    if (editActions) {
        editActions->owner = this;
        editActions->release();
        // An empty selection needs its own check here, since allDatasets is true for an empty
        // list.
        editActions->copyAction->setEnabled(!selection.isEmpty() && allDatasets(selection));
        connect(editActions->copyAction, &QAction::triggered, this, &FileView::copySelectedObjects);
    }

    // New groups and datasets need a single selected group, while an attribute can go on a single
    // group or dataset.
    groupAction->setEnabled(singleGroup);
    datasetAction->setEnabled(singleGroup);
    attributeAction->setEnabled(singleGroup || singleDataset);
    propertiesAction->setEnabled(single);
    flattenAction->setEnabled(anyDataset(selection));

    if (!editActions)
        return;
    updatePasteAction();
    connect(editActions->pasteAction, &QAction::triggered, this, &FileView::pasteCopiedObjects);
    editActions->duplicateAction->setEnabled(singleDataset || singleAttribute);
    connect(editActions->duplicateAction, &QAction::triggered, this, &FileView::duplicateSelectedObject);
    editActions->deleteAction->setEnabled(canDelete(selection));
    connect(editActions->deleteAction, &QAction::triggered, this, &FileView::deleteSelectedObject);
}

void FileView::updatePasteAction()
{
    // Only the owning pane decides Paste, so a clipboard signal cannot let another pane's
    // selection enable it.
    if (!editActions || editActions->owner != this)
        return;
    editActions->pasteAction->setEnabled(PasteObjectCommand::canPasteInto(singleSelectedObject(), Clipboard::instance()->copiedObjects));
}

void FileView::handleSelection()
{
    const QList<Object *> objects = objectsSelectedInView();
    // The field is replaced only when the view's path-sorted list differs. Actions and the signal
    // are updated either way.
    if (objects != selection)
        selection = objects;
    updateActions();
    // Emits null unless exactly one object is selected and it is a dataset.
    emit datasetSelected(qobject_cast<Dataset *>(singleSelectedObject()));
}

void FileView::showContextMenu(const QPoint &point)
{
    QTreeView *view = currentView();
    // Right-clicking empty space shows no menu.
    if (!view->indexAt(point).isValid())
        return;
    updateActions();
    // Only datasets can be added to favorites. Remove is enabled when at least one selected path
    // is already a favorite.
    addFavoritesAction->setEnabled(allDatasets(selection));
    const QStringList favorites = filterModel->favorites();
    const QStringList paths = selectedPaths();
    removeFavoritesAction->setEnabled(
        std::any_of(paths.cbegin(), paths.cend(), [&favorites](const QString &path) { return favorites.contains(path); }));
    contextMenu->exec(view->viewport()->mapToGlobal(point));
}

void FileView::update()
{
    const QString path = selectionPath();
    // The tree is shown only when there is no filter text and favorites-only is off; otherwise the
    // list is shown.
    const bool treePage = ui.filterLineEdit->text().isEmpty() && !ui.toolButton->isChecked();
    ui.stackedWidget->setCurrentWidget(treePage ? ui.treePage : ui.filterPage);
    // The single selected object is found again by path and selected in the page just made
    // current, so the selection survives a page switch.
    if (!file || path.isEmpty())
        return;
    if (Object *object = file->findObject(path))
        selectObject(object);
}

void FileView::reset()
{
    // A slot form with no argument that behaves as reset(-1).
    reset(-1);
}

void FileView::reset(int commandIndex)
{
    // Validation is rebuilt before the models refresh, so the refreshed rows reflect this state of
    // the document.
    validator.clear();
    if (file)
        validator.validate(file);

    // The tree model first moves persistent indexes to where their objects are now, so the
    // expansion read next matches the changed tree. ui.treeView->reset() then drops the view's
    // state, and expandItems restores it by path.
    treeModel->refresh();
    const QStringList expanded = expandedItems();
    const QString selected = selectionPath();
    ui.treeView->reset();
    // The list is rebuilt before anything is selected, so that a selection made
    // on the list page lands on rows that stay.
    tableModel->refresh();
    filterModel->invalidate();
    expandItems(expanded, selected);
    // On the list page the tree's current index is of no use, so the object is selected there by
    // path.
    if (file && ui.stackedWidget->currentWidget() == ui.filterPage && !selected.isEmpty()) {
        if (Object *object = file->findObject(selected))
            selectObject(object);
    }

    // QUndoStack's index points past the last applied command. Pushing a third command gives index
    // 3 with count 3, so position is 2, the new command. Undoing it gives index 2, so position is
    // still 2, the undone command.
    const int position = undoStack ? std::min(commandIndex, undoStack->count() - 1) : -1;
    if (position >= 0) {
        if (const auto *command = dynamic_cast<const UndoCommand *>(undoStack->command(position))) {
            if (Object *object = command->object())
                selectObject(object);
        }
    }

    // If the view's selected objects now differ from the stored list, handleSelection updates the
    // field, the actions and datasetSelected.
    if (objectsSelectedInView() != selection)
        handleSelection();
    fitColumns();
}

// Depth-first walk over the tree model. An expanded row adds its own path, then the paths of its
// expanded descendants. Rows under a collapsed row are not visited, so they count as collapsed.
QStringList FileView::expandedItems(const QModelIndex &parentIndex)
{
    QStringList paths;
    for (int row = 0; row < treeModel->rowCount(parentIndex); ++row) {
        const QModelIndex index = treeModel->index(row, 0, parentIndex);
        if (ui.treeView->isExpanded(index)) {
            paths << FileModel::objectOf(index)->path();
            paths << expandedItems(index);
        }
    }
    return paths;
}

void FileView::expandItems(const QStringList &pathsToExpand, const QString &selectionPath,
                           const QModelIndex &parentIndex)
{
    QModelIndex index = parentIndex;
    // With no index, the walk starts at the root row, which exists only when a file is set.
    if (!index.isValid()) {
        if (!file)
            return;
        index = treeModel->index(0, 0);
    }
    const QString path = FileModel::objectOf(index)->path();
    // The selection is restored as the current index on the way down. So only the root, or a row
    // whose ancestors are all expanded, can become current.
    if (path == selectionPath)
        ui.treeView->setCurrentIndex(index);
    // A row whose path is not in the list stays collapsed, and its subtree is skipped.
    if (!pathsToExpand.contains(path))
        return;
    ui.treeView->expand(index);
    for (int row = 0; row < treeModel->rowCount(index); ++row)
        expandItems(pathsToExpand, selectionPath, treeModel->index(row, 0, index));
}

void FileView::expandChildren(const QModelIndex &index)
{
    QTreeView *view = currentView();
    if (!index.isValid()) {
        // With no index given, the walk starts from the first selected index of the current view.
        const QModelIndexList selected = view->selectionModel()->selectedIndexes();
        if (!selected.isEmpty())
            expandChildren(selected.first());
        return;
    }
    QAbstractItemModel *model = view->model();
    // Rows without children are left alone, so leaves are never expanded.
    if (!model->hasChildren(index))
        return;
    ui.treeView->expand(index);
    for (int row = 0; row < model->rowCount(index); ++row)
        expandChildren(model->index(row, 0, index));
}

void FileView::collapseAll()
{
    currentView()->expandToDepth(0);
}

// Selecting the old text first lets new typing replace it at once.
void FileView::filter()
{
    ui.filterLineEdit->selectAll();
    ui.filterLineEdit->setFocus();
}

// Depth-first search of the current view's model for the row holding object. The first match is
// selected as a whole row, replacing the selection, and the search returns false when no row holds
// the object.
bool FileView::selectObject(Object *object, const QModelIndex &parent)
{
    QTreeView *view = currentView();
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (objectAt(index) == object) {
            view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
        if (selectObject(object, index))
            return true;
    }
    return false;
}

QTreeView *FileView::currentView() const
{
    // The current page of the stacked widget decides which view, and so which model, every
    // selection and expansion helper works on.
    return ui.stackedWidget->currentWidget() == ui.treePage ? ui.treeView : ui.filterTreeView;
}

Object *FileView::objectAt(const QModelIndex &viewIndex) const
{
    // List-page indexes belong to the proxy and must be mapped to the table model before objectOf
    // can read them.
    if (viewIndex.model() == filterModel)
        return FileModel::objectOf(filterModel->mapToSource(viewIndex));
    return FileModel::objectOf(viewIndex);
}

QList<Object *> FileView::objectsSelectedInView() const
{
    QList<Object *> objects;
    // selectedRows(0) gives one index per fully selected row, so a row appears once however many
    // columns it spans.
    for (const QModelIndex &index : currentView()->selectionModel()->selectedRows(0))
        objects << objectAt(index);
    // Sorting by path makes comparisons with the stored selection independent of the order in
    // which rows were clicked.
    sortByPath(objects);
    return objects;
}

// Null when none or several objects are selected, which keeps the single-object actions disabled.
Object *FileView::singleSelectedObject() const
{
    return selection.size() == 1 ? selection.first() : nullptr;
}

// Keeps the path order of the selection and leaves out everything that is not a dataset.
QList<Dataset *> FileView::selectedDatasets() const
{
    QList<Dataset *> datasets;
    for (Object *object : selection) {
        if (auto *dataset = qobject_cast<Dataset *>(object))
            datasets << dataset;
    }
    return datasets;
}

void FileView::pushCommand(QUndoCommand *command)
{
    // The stack takes ownership and runs the command. Without a stack the command is deleted
    // unrun, so nothing changes and nothing leaks.
    if (undoStack)
        undoStack->push(command);
    else
        delete command;
}

void FileView::copySelectedObjects()
{
    Clipboard *clipboard = Clipboard::instance();
    // The clipboard keeps the selected object pointers, and the signal makes every pane recheck
    // Paste.
    clipboard->copiedObjects = selection;
    emit clipboard->copiedObjectsChanged(selection);
}

void FileView::copySelectedObjectPaths()
{
    QStringList lines;
    for (Object *object : selection) {
        const auto *root = qobject_cast<File *>(object);
        // A root File with no parent is given by its filePath; every other object by its path in
        // the document. The result has one line per object, in path order.
        lines << (root && !root->parent() ? root->filePath : object->path());
    }
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void FileView::deleteSelectedObject()
{
    if (canDelete(selection))
        pushCommand(new DeleteObjectsCommand(selection));
}

void FileView::duplicateSelectedObject()
{
    Object *object = singleSelectedObject();
    if (qobject_cast<Dataset *>(object) || qobject_cast<Attribute *>(object))
        pushCommand(new DuplicateObjectCommand(object));
}

void FileView::flattenSelectedDatasets()
{
    const QList<Dataset *> datasets = selectedDatasets();
    if (datasets.isEmpty())
        return;
    // One dataset gives one command. Several datasets become children of a single parent command,
    // so one undo reverts them all, labelled for example "Flatten 3 Datasets".
    if (datasets.size() == 1) {
        pushCommand(new FlattenDatasetCommand(datasets.first()));
        return;
    }
    auto *command = new QUndoCommand(tr("Flatten %n Datasets", "", datasets.size()));
    // Passing the parent makes it own the child; the parent's redo and undo run all its children.
    for (Dataset *dataset : datasets)
        new FlattenDatasetCommand(dataset, command);
    pushCommand(command);
}

void FileView::pasteCopiedObjects()
{
    Object *target = singleSelectedObject();
    const QList<Object *> copied = Clipboard::instance()->copiedObjects;
    // Pasting goes into the single selected object, and canPasteInto decides whether that target
    // and the copied objects fit together.
    if (PasteObjectCommand::canPasteInto(target, copied))
        pushCommand(new PasteObjectCommand(target, copied));
}

void FileView::addSelectedObjectsToFavorites()
{
    // The stored list is merged as a set, so a path already among the favorites is kept only once.
    const QStringList stored = readFavorites();
    QSet<QString> favorites(stored.cbegin(), stored.cend());
    for (const QString &path : selectedPaths())
        favorites.insert(path);
    storeFavorites(sortedWithoutCase(favorites));
}

void FileView::removeSelectedObjectsFromFavorites()
{
    const QStringList stored = readFavorites();
    QSet<QString> favorites(stored.cbegin(), stored.cend());
    // Removing a path that is not a favorite does nothing.
    for (const QString &path : selectedPaths())
        favorites.remove(path);
    storeFavorites(sortedWithoutCase(favorites));
}

void FileView::clearFavorites()
{
    storeFavorites(QStringList());
}

void FileView::storeFavorites(const QStringList &favorites)
{
    // The list is stored first, and the filter model then gets the same list and refilters, so
    // favorites-only mode updates at once.
    QSettings().setValue(FavoritesKey, favorites);
    filterModel->setFavorites(favorites);
    filterModel->invalidate();
}

void FileView::showGroupDialog()
{
    auto *group = qobject_cast<Group *>(singleSelectedObject());
    if (!group)
        return;
    // The null first argument, unlike the Properties call that passes a group, makes the dialog
    // produce a new group. It is created only on accept and added to the selected group by a
    // command.
    GroupDialog dialog(nullptr, this);
    if (dialog.exec() == QDialog::Accepted)
        pushCommand(new AddObjectCommand(dialog.createGroup(), group));
}

void FileView::showDatasetDialog()
{
    auto *group = qobject_cast<Group *>(singleSelectedObject());
    if (!group || !file)
        return;
    QList<Dataset *> scales;
    // collectScales fills the list from the whole file before the dialog opens.
    collectScales(file, scales);
    DatasetDialog dialog(scales, nullptr, this);
    if (dialog.exec() == QDialog::Accepted)
        pushCommand(new AddObjectCommand(dialog.createDataset(), group));
}

void FileView::showAttributeDialog()
{
    Object *holder = singleSelectedObject();
    // Only groups and datasets can hold a new attribute.
    if (!qobject_cast<Group *>(holder) && !qobject_cast<Dataset *>(holder))
        return;
    AttributeDialog dialog(nullptr, this);
    if (dialog.exec() == QDialog::Accepted)
        pushCommand(new AddObjectCommand(dialog.createAttribute(), holder));
}

void FileView::showPropertiesDialog()
{
    // Each kind of single selected object has its own dialog, which builds the command on accept.
    // With none or several selected objects nothing happens.
    Object *object = singleSelectedObject();
    if (auto *group = qobject_cast<Group *>(object)) {
        GroupDialog dialog(group, this);
        if (dialog.exec() == QDialog::Accepted)
            pushCommand(dialog.createCommand(group));
    } else if (auto *dataset = qobject_cast<Dataset *>(object)) {
        QList<Dataset *> scales;
        if (file)
            collectScales(file, scales);
        DatasetDialog dialog(scales, dataset, this);
        if (dialog.exec() == QDialog::Accepted)
            pushCommand(dialog.createCommand(dataset));
    } else if (auto *attribute = qobject_cast<Attribute *>(object)) {
        AttributeDialog dialog(attribute, this);
        if (dialog.exec() == QDialog::Accepted)
            pushCommand(dialog.createCommand(attribute));
    }
}
