#pragma once

#include "fileview.h"
#include "nodekeeper.h"
#include "standaloneeditactions.h"

#include <QStringList>
#include <QUndoStack>

class QLineEdit;
class QToolButton;
class QTreeView;

// A file browser as a window wires it: an undo stack, the six shared Edit
// actions and one document. Settings go to a private folder.
class ViewFixture : public StandaloneEditActions
{
public:
    explicit ViewFixture(const QStringList &lines);
    ~ViewFixture();

    Object *at(const QString &path) const;
    // The index of the object's row in the tree page.
    QModelIndex treeIndex(const Object *object) const;
    // Selects exactly these rows in the view that is shown.
    void select(const QStringList &paths);
    void expand(const QStringList &paths);
    QStringList expandedPaths() const;
    QString currentPath() const;
    QStringList listedPaths() const;
    bool showsTreePage() const;
    QAction *menuAction(const char *objectName) const;

    QTreeView *treeView() const;
    QTreeView *filterTreeView() const;
    QLineEdit *filterLineEdit() const;
    QToolButton *favoritesButton() const;

    NodeKeeper keeper;
    File *file;
    QUndoStack undoStack;
    FileView view;
};

// Points the settings of the test program at a private folder.
void useTestSettings();
// Call before a FileView reads the favourites.
void clearStoredFavorites();
