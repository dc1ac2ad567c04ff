#pragma once

#include "ui_fileview.h"
#include "validator.h"

#include <QList>
#include <QModelIndex>
#include <QWidget>

class Dataset;
class File;
class FileFilterModel;
class FileTableModel;
class FileTreeModel;
class Object;
class QAction;
class QItemSelection;
class QMenu;
class QTreeView;
class QUndoCommand;
class QUndoStack;
struct EditActions;

// The document's objects as a tree and as a filterable list of datasets. Every
// user action on objects becomes a command on the window's undo stack; after
// each change of the stack the pane rebuilds its views and keeps expansion and
// selection by path.
class FileView : public QWidget
{
    Q_OBJECT

public:
    explicit FileView(QWidget *parent = nullptr);
    ~FileView() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    QSize sizeHint() const override;

    void setFile(File *file);
    void setUndoStack(QUndoStack *stack);
    void setEditActions(EditActions *actions);
    QStringList selectedPaths() const;
    QString selectionPath() const;
    // Takes the shared Edit actions over and enables those its selection serves.
    void updateActions();

    int preferredWidth = 500;
    // The shown document; the window's script runner reads it.
    File *file = nullptr;

signals:
    void datasetSelected(Dataset *dataset);

public slots:
    void setUseDisplayUnits(bool useDisplayUnits);
    void setShowTypeColumn(bool showTypeColumn);

private slots:
    void copySelectedObjects();
    void pasteCopiedObjects();
    void flattenSelectedDatasets();
    void update();
    void reset(int commandIndex);
    void reset();
    void handleSelection();
    void showContextMenu(const QPoint &point);
    void showGroupDialog();
    void showDatasetDialog();
    void showAttributeDialog();
    void showPropertiesDialog();
    QStringList expandedItems(const QModelIndex &parentIndex = QModelIndex());
    void expandItems(const QStringList &pathsToExpand, const QString &selectionPath,
                     const QModelIndex &parentIndex = QModelIndex());
    void expandChildren(const QModelIndex &index = QModelIndex());
    void deleteSelectedObject();
    void copySelectedObjectPaths();
    void addSelectedObjectsToFavorites();
    void removeSelectedObjectsFromFavorites();
    void clearFavorites();
    void duplicateSelectedObject();
    void collapseAll();
    void filter();
    void updatePasteAction();

private:
    void fitColumns();
    void fitColumns(QTreeView *view, const int leastWidths[]);
    void buildContextMenu();
    bool selectObject(Object *object, const QModelIndex &parent = QModelIndex());
    QList<Dataset *> selectedDatasets() const;
    Object *singleSelectedObject() const;
    QTreeView *currentView() const;
    Object *objectAt(const QModelIndex &viewIndex) const;
    QList<Object *> objectsSelectedInView() const;
    void storeFavorites(const QStringList &favorites);
    void pushCommand(QUndoCommand *command);

    Ui_FileView ui;
    Validator validator;
    FileTreeModel *treeModel;
    FileTableModel *tableModel;
    FileFilterModel *filterModel;
    QMenu *contextMenu;
    QList<Object *> selection;
    QUndoStack *undoStack = nullptr;
    QAction *groupAction = nullptr;
    QAction *datasetAction = nullptr;
    QAction *attributeAction = nullptr;
    QAction *propertiesAction = nullptr;
    QAction *flattenAction = nullptr;
    QAction *copyPathAction = nullptr;
    QAction *copyPathSeparator = nullptr;
    QAction *addFavoritesAction = nullptr;
    QAction *removeFavoritesAction = nullptr;
    QAction *clearFavoritesAction = nullptr;
    QAction *expandChildrenAction = nullptr;
    QAction *collapseAllAction = nullptr;
    EditActions *editActions = nullptr;
};

// True when every object is a dataset (also for none).
bool allDatasets(const QList<Object *> &objects);
// True when at least one object is a dataset.
bool anyDataset(const QList<Object *> &objects);
