#pragma once

#include "documentorigin.h"
#include "ui_mainwindow.h"

#include "filechangewatch.h"

#include <QMainWindow>
#include <QVector>
#include <QUndoStack>

#include <memory>

class File;
class Object;
class FileReader;
class QMenu;
class QTextBrowser;
struct EditActions;

// One document window: a data file shown as a tree and the selected dataset,
// with the document's undo history and a watch on the file behind it.
// Windows are never deleted while the program runs; a closed one is hidden.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Raises and reloads the open window that shows exactly this path, or
    // loads it into a new window.
    static void open(const QString &filename);

    void showCascaded();
    void openNewWindow();
    void addScriptEntries(const QString &folder, QMenu *menu);

public slots:
    void load(const QString &filename);
    // Opens the files named by a later start of the program.
    void handleMessage(quint32 instanceId, const QByteArray &message);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void loadFinished();
    void setFile(File *file);
    void reload();
    void fileChanged(const QString &path);
    void createNewFile();
    void showOpenDialog();
    // True when the document was written.
    bool save();
    void showSaveAsDialog();
    void updateWindowTitle(bool clean);
    void enableActions();
    void itemSelected(const QModelIndex &current, const QModelIndex &previous);
    void clearRecentFiles();
    void updateRecentFilesMenu();
    void openDocumentation();
    void showReleaseNotes();
    void showAboutDialog();
    void runScript(const QString &filename);
    void updateScriptsMenu();
    void showScriptsDirectoryDialog();
    void showPythonInterpreterDialog();

private:
    void resizeToScreen();
    void buildRecentFilesLabels();
    void connectActions();
    // The question that Open and drops ask before replacing a modified document.
    // False when the user wanted to save and the document is still modified.
    bool offerToSaveChanges();
    bool saveAs(const QString &proposedPath);
    // Asks for the path of a Save As until the user names one the document
    // may be written to; empty when cancelled.
    QString askSavePath(const QString &proposedPath);
    // Asks before a save over the document's own file drops or changes these items of it.
    bool confirmSaveOverOrigin(const QStringList &itemsLost);
    // Asks before a save over the document's own file drops what another program wrote there.
    bool confirmSaveOverChangedFile();
    // Says why the file cannot take the save and offers Save As; whether
    // the document was then saved under another name.
    bool offerSaveAs(const QString &reason);
    bool isOpen() const;
    void closeIfOpenedOnlyForLoad();
    void showLoadProblems(const QString &path, const QStringList &messages);
    void showLoadFailure(const QString &text);
    QString pathAfterUnfinishedSave(const QString &path, const QString &copy);
    void loadChangedFile(const QString &path);
    // What a save that succeeded could not write as the tree has it.
    void showSaveProblems(const QString &path, const QStringList &messages);
    void showUserGuide(const QString &path);
    // After the tree view has followed a change of the undo stack, the dataset
    // view takes the Edit actions; they go back to the tree unless the table held them.
    void returnEditActions();
    void freeUnreachableTrees();
    // The tree shown and what the undo history made or took out of it.
    QVector<Object *> documentObjects() const;

    Ui_MainWindowClass ui;
    QUndoStack undoStack;
    FileChangeWatch fileWatcher;
    File *file = nullptr;
    FileReader *pendingReader = nullptr;
    FileChangeWatch::FileState loadStartState;
    DocumentOrigin origin;
    std::unique_ptr<EditActions> editActions;
    QObject *editActionsOwnerAfterTree = nullptr;
    bool closedByUser = false;
    // Made by open() or a drop for one file, not by the user.
    bool openedForLoad = false;
    // The changed-on-disk question is open; later changes are part of its answer.
    bool askingToReload = false;
    // The pending load follows a change on disk: its failure is shown only if
    // the file then stays as it is, as a writer still at work changes it again.
    bool loadingChange = false;
    // The pending load reads the copy of this file's contents from before a
    // save that did not finish.
    QString readingOldContentsOf;
    // Made when the guide is first asked for; closing it hides it.
    QTextBrowser *userGuide = nullptr;

    // What a load replaced: the tree and what its history had taken out of it.
    // Kept, as one, while the object clipboard holds any of it: scale links may
    // lead from one to another.
    QVector<QVector<Object *>> replacedTrees;

    static QPoint windowCascadeOffset;
};
