#pragma once

#include "mainwindow.h"
#include "modalanswerer.h"
#include "settingssandbox.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

class File;
class FileView;
class QAction;

// Document windows on the offscreen platform with settings of their own, a
// folder for data files and an answerer for the windows' dialogs. Windows
// the code under test makes are deleted with the fixture.
class WindowFixture : public testing::Test
{
protected:
    ~WindowFixture() override;

    // Writes the tree of `lines` (see buildTree) as a VRX or MAT file, chosen by the name's ending.
    QString writeDataFile(const QString &name, const QStringList &lines);
    // Loads and waits until the window is enabled again.
    static void loadAndWait(MainWindow &window, const QString &path);
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 60000);
    // Another program rewrites `target` in place with the bytes of `source`,
    // slowly: it truncates it and writes the bytes in `pieces`, each after a
    // pause of `pauseMs`. True once it has finished without error.
    static bool rewriteSlowly(const QString &source, const QString &target, int pieces = 20, int pauseMs = 50);

    static FileView *fileView(const MainWindow &window);
    static File *document(const MainWindow &window);
    static QAction *action(const MainWindow &window, const char *objectName);
    // Selects the object at `path` in the window's tree.
    static void select(MainWindow &window, const QString &path);
    // One undoable edit through the window's tree: sets the comment of the object at `path`.
    static void comment(MainWindow &window, const QString &path, const QString &text = QStringLiteral("edited"));
    static QList<MainWindow *> windows();
    static QList<MainWindow *> visibleWindows();

    SettingsSandbox settings;
    QTemporaryDir folder;
    ModalAnswerer dialogs;
};
