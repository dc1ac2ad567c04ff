/*
 * Implements the file browser fixture. Construction builds a tree from text lines, hands it to the
 * keeper and wires the view to the fixture's undo stack and edit actions. The destructor gives the
 * keeper every object that commands on the stack made. The other members find widgets by object
 * name and turn slash paths into model indexes. They walk the tree page's model by object rows and
 * the filter page's model by the text each row shows.
 */
#include "viewfixture.h"

#include "commands.h"
#include "dataset.h"
#include "filemodel.h"
#include "file.h"
#include "treefromlines.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

void useTestSettings()
{
    // Static, so one folder serves the whole test program and every call points settings at the
    // same place; it is removed when the program exits.
    static QTemporaryDir folder;
    QCoreApplication::setOrganizationName(QStringLiteral("Morvel Labs Tests"));
    QCoreApplication::setApplicationName(QStringLiteral("editor_filebrowser_tests"));
    // Only native-format, user-scope settings are redirected; the organization and application
    // names set above choose the entry inside that folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
}

void clearStoredFavorites()
{
    useTestSettings();
    // Removes the key with everything under it, so a view created afterwards starts with no stored
    // favourites.
    QSettings().remove(QStringLiteral("favorites"));
}

namespace {

File *preparedTree(const QStringList &lines)
{
    useTestSettings();
    File *file = buildTree(lines);
    file->setFilePath(QStringLiteral("/data/run.vrx"));
    return file;
}

} // namespace

// file is initialised from keeper, which works only because keeper is declared before file in the
// class.
ViewFixture::ViewFixture(const QStringList &lines)
    : file(keeper.keep(preparedTree(lines)))
{
    // For signal spies on datasetSelected.
    qRegisterMetaType<Dataset *>();
    view.resize(400, 600);
    view.setUndoStack(&undoStack);
    view.setEditActions(&editActions);
    view.setFile(file);
    // Text changes fade the field's clear button in and out by an animation
    // that frees itself only after it has run; a test may end before that.
    filterLineEdit()->setClearButtonEnabled(false);
}

ViewFixture::~ViewFixture()
{
    // Commands never free nodes: register what they made before the keeper goes.
    keeper.keep(file);
    // Visits every command on the stack, done or undone, plus the direct children of each (one
    // level only). It gives the keeper the object of each UndoCommand that has one.
    for (int i = 0; i < undoStack.count(); ++i) {
        // The top command stays at the front and its children are appended behind it, so the child
        // loop reads commands.first().
        QList<const QUndoCommand *> commands = {undoStack.command(i)};
        for (int c = 0; c < commands.first()->childCount(); ++c)
            commands << commands.first()->child(c);
        for (const QUndoCommand *command : commands) {
            if (const auto *undoCommand = dynamic_cast<const UndoCommand *>(command); undoCommand && undoCommand->object())
                keeper.keep(undoCommand->object());
        }
    }
}

Object *ViewFixture::at(const QString &path) const
{
    // "/" names the file itself; any other path goes through findObject, and select checks the
    // result for null.
    return path == QLatin1String("/") ? file : file->findObject(path);
}

QModelIndex ViewFixture::treeIndex(const Object *object) const
{
    QAbstractItemModel *model = treeView()->model();
    // Recurses up the parents: the parentless root is row 0 at top level, and each other object
    // sits at its row() under its parent's index. For example, /g/d with d at row 1 of g becomes
    // (1,0) under g's index under (0,0).
    if (!object->parent())
        return model->index(0, 0);
    return model->index(object->row(), 0, treeIndex(object->parent()));
}

void ViewFixture::select(const QStringList &paths)
{
    // Which view is used depends on the page the stacked widget shows.
    QTreeView *shown = showsTreePage() ? treeView() : filterTreeView();
    QItemSelection rows;
    for (const QString &path : paths) {
        const Object *object = at(path);
        EXPECT_NE(object, nullptr) << path.toStdString();
        // On the tree page rows are found by object. On the filter page, each top-level row's text
        // is compared with the path, so a path not listed there selects nothing.
        if (shown == treeView()) {
            rows.select(treeIndex(object), treeIndex(object));
            continue;
        }
        QAbstractItemModel *model = shown->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data().toString() == path)
                rows.select(index, index);
        }
    }
    // ClearAndSelect with Rows replaces any earlier selection with exactly these whole rows; an
    // empty list just clears it.
    shown->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ViewFixture::expand(const QStringList &paths)
{
    // Each path must name an existing object, because treeIndex reads it without a check.
    for (const QString &path : paths)
        treeView()->expand(treeIndex(at(path)));
}

QStringList ViewFixture::expandedPaths() const
{
    QStringList paths;
    // Breadth-first from the root index. A collapsed node is skipped together with its subtree, so
    // an expanded node under a collapsed parent is not listed.
    QList<QModelIndex> pending = {treeView()->model()->index(0, 0)};
    while (!pending.isEmpty()) {
        const QModelIndex index = pending.takeFirst();
        if (!index.isValid() || !treeView()->isExpanded(index))
            continue;
        paths << FileModel::objectOf(index)->path();
        for (int row = 0; row < treeView()->model()->rowCount(index); ++row)
            pending << treeView()->model()->index(row, 0, index);
    }
    // Sorted, so tests can compare the result with a sorted list whatever the walk order.
    paths.sort();
    return paths;
}

QString ViewFixture::currentPath() const
{
    const QModelIndex current = treeView()->currentIndex();
    // Empty string when the tree has no current index.
    return current.isValid() ? FileModel::objectOf(current)->path() : QString();
}

QStringList ViewFixture::listedPaths() const
{
    QStringList paths;
    QAbstractItemModel *model = filterTreeView()->model();
    // Only the filter view's top-level rows, in the order shown.
    for (int row = 0; row < model->rowCount(); ++row)
        paths << model->index(row, 0).data().toString();
    return paths;
}

bool ViewFixture::showsTreePage() const
{
    // The tree page is recognised by the object name of the stacked widget's current page.
    return view.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget()->objectName()
        == QLatin1String("treePage");
}

QAction *ViewFixture::menuAction(const char *objectName) const
{
    auto *action = view.findChild<QAction *>(QString::fromLatin1(objectName));
    // qFatal ends the test program at once and names the action, rather than letting a null
    // pointer fail later.
    if (!action)
        qFatal("no action %s", objectName);
    return action;
}

QTreeView *ViewFixture::treeView() const
{
    return view.findChild<QTreeView *>(QStringLiteral("treeView"));
}

QTreeView *ViewFixture::filterTreeView() const
{
    return view.findChild<QTreeView *>(QStringLiteral("filterTreeView"));
}

QLineEdit *ViewFixture::filterLineEdit() const
{
    return view.findChild<QLineEdit *>(QStringLiteral("filterLineEdit"));
}

QToolButton *ViewFixture::favoritesButton() const
{
    return view.findChild<QToolButton *>(QStringLiteral("toolButton"));
}
