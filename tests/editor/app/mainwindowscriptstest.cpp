/*
 * Checks the Scripts menu of MainWindow, the launch of a script through the configured Python
 * interpreter, and the documentation link. Tests set the QSettings keys scriptDirectories and
 * pythonInterpreter. They fill the menu by emitting aboutToShow, trigger its entries and read the
 * dialogs the fixture recorded. A shell-script interpreter writes its arguments to a file, which
 * recordedArguments waits for, reads and deletes, so each launch is checked on its own.
 */
#include "fileview.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSettings>
#include <QTextBrowser>
#include <QTreeView>
#include <QUrl>

// The Scripts menu, the script call and the documentation link.
namespace {

// Each entry of a menu, a submenu as "name>" followed by its entries in brackets.
QString describe(const QMenu *menu)
{
    // Recursion renders nested submenus, for example "sub>[deep>[d], c]", so a single string
    // comparison checks the whole menu tree.
    QStringList entries;
    for (QAction *entry : menu->actions()) {
        if (entry->isSeparator())
            entries << QStringLiteral("-");
        else if (entry->menu())
            entries << entry->text() + QStringLiteral(">[") + describe(entry->menu()) + QStringLiteral("]");
        else
            entries << entry->text();
    }
    return entries.join(QStringLiteral(", "));
}

QAction *findEntry(const QMenu *menu, const QString &text)
{
    // Looks only at the direct entries of menu and compares the visible text exactly; returns
    // nullptr when no entry matches.
    for (QAction *entry : menu->actions()) {
        if (entry->text() == text)
            return entry;
    }
    return nullptr;
}

class ScriptsMenu : public WindowFixture
{
protected:
    void makeFile(const QString &relativePath)
    {
        const QString path = folder.filePath(relativePath);
        // Parent folders are made first; an ASSERT in a void helper returns only from the helper,
        // and the test itself continues.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QMenu *openedScriptsMenu()
    {
        auto *menu = window.findChild<QMenu *>(QStringLiteral("menuScripts"));
        // Emitting aboutToShow makes the window fill the menu as if it were opening; the tests
        // call this repeatedly to show that the menu is rebuilt each time rather than added to.
        emit menu->aboutToShow();
        return menu;
    }

    // An interpreter that writes each argument it gets, NUL-terminated, to the file "arguments" beside it.
    QString installRecordingInterpreter()
    {
        const QString path = folder.filePath(QStringLiteral("bin/python"));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes to arguments.part and then renames it, so the record appears only when complete
        // and the wait never reads half of it.
        file.write("#!/bin/sh\n"
                   "out=\"$(dirname \"$0\")/arguments\"\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
                   "mv \"$out.part\" \"$out\"\n");
        file.close();
        // The owner execute bit lets the program start the script directly through its #! line.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        QSettings().setValue(QStringLiteral("pythonInterpreter"), path);
        return folder.filePath(QStringLiteral("bin/arguments"));
    }

    QStringList recordedArguments(const QString &recordPath)
    {
        // Returns a marker list when the record never appears, so the comparison fails with a
        // readable value instead of an empty one.
        if (!waitFor([&] { return QFile::exists(recordPath); }))
            return {QStringLiteral("<interpreter not started>")};
        QFile record(recordPath);
        record.open(QIODevice::ReadOnly);
        QList<QByteArray> fields = record.readAll().split('\0');
        // Each argument ends in NUL, so split leaves one empty field after the last, which is
        // dropped; an empty argument still yields its own empty field.
        fields.removeLast();
        QStringList arguments;
        for (const QByteArray &field : fields)
            arguments << QString::fromLocal8Bit(field);
        // Removing the record makes the next call wait for the next launch rather than reread this
        // one.
        QFile::remove(recordPath);
        return arguments;
    }

    MainWindow window;
};

TEST_F(ScriptsMenu, ListsSubfoldersThenScriptsOfEveryStoredFolder)
{
    makeFile(QStringLiteral("scripts/a.py"));
    makeFile(QStringLiteral("scripts/notes.txt"));
    makeFile(QStringLiteral("scripts/sub/c.py"));
    makeFile(QStringLiteral("scripts/sub/deep/d.py"));
    // The expected text shows tools.old listed as tools and my.tool.py as my; notes.txt is left
    // out, and the missing folder adds no entry.
    makeFile(QStringLiteral("more/tools.old/my.tool.py"));
    QSettings().setValue(QStringLiteral("scriptDirectories"),
                         QStringList{folder.filePath(QStringLiteral("scripts")), folder.filePath(QStringLiteral("more")),
                                     folder.filePath(QStringLiteral("missing"))});
    const QString expected = QStringLiteral("sub>[deep>[d], c], a, -, tools>[my], -, -, "
                                            "Change Scripts Directory, Change Python Interpreter");
    EXPECT_EQ(describe(openedScriptsMenu()), expected);
    EXPECT_EQ(describe(openedScriptsMenu()), expected);
    // Two direct submenus, sub and tools, remain after three openings, so rebuilding the menu does
    // not keep old submenus.
    EXPECT_EQ(openedScriptsMenu()->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
}

TEST_F(ScriptsMenu, WithoutStoredFoldersHoldsOnlyTheTwoSettings)
{
    EXPECT_EQ(describe(openedScriptsMenu()), QStringLiteral("Change Scripts Directory, Change Python Interpreter"));
}

TEST_F(ScriptsMenu, ChangingTheFolderReplacesEveryStoredOne)
{
    QSettings().setValue(QStringLiteral("scriptDirectories"), QStringList{"/x", "/y"});
    const QString chosen = folder.path();
    dialogs.queue(chosen);
    action(window, "actionChangeScriptsDirectory")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Select Scripts Directory"));
    // The chosen folder replaces both stored folders instead of being added to them.
    EXPECT_EQ(QSettings().value(QStringLiteral("scriptDirectories")).toStringList(), QStringList{chosen});
}

TEST_F(ScriptsMenu, TheInterpreterGetsTheScriptTheDocumentAndTheSelectedPathsUnchanged)
{
    makeFile(QStringLiteral("scripts/run.py"));
    QSettings().setValue(QStringLiteral("scriptDirectories"), QStringList{folder.filePath(QStringLiteral("scripts"))});
    const QString record = installRecordingInterpreter();
    const QString script = folder.filePath(QStringLiteral("scripts/run.py"));

    findEntry(openedScriptsMenu(), QStringLiteral("run"))->trigger();
    // With no document open, the script receives only its own path.
    EXPECT_EQ(recordedArguments(record), QStringList{script});

    action(window, "actionNewFile")->trigger();
    findEntry(openedScriptsMenu(), QStringLiteral("run"))->trigger();
    // A new document that has no file adds an empty path argument after the script.
    EXPECT_EQ(recordedArguments(record), (QStringList{script, QString()}));

    // Text that a command interpreter would act on reaches the script as it is.
    MainWindow loaded;
    const QString awkward = writeDataFile(QStringLiteral("we ird;$(touch pwned) 'q'.vrx"),
                                          {"D /b dims=1", "G /g", "D /g/a dims=1", "D /z dims=1"});
    loadAndWait(loaded, awkward);
    auto *tree = fileView(loaded)->findChild<QTreeView *>(QStringLiteral("treeView"));
    select(loaded, QStringLiteral("/g/a"));
    // Row 2 under the first top-level item is /z, after /b and /g; adding it to the selection
    // makes the interpreter receive two paths, in tree order.
    const QModelIndex z = tree->model()->index(2, 0, tree->model()->index(0, 0));
    tree->selectionModel()->select(z, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto *menu = loaded.findChild<QMenu *>(QStringLiteral("menuScripts"));
    emit menu->aboutToShow();
    findEntry(menu, QStringLiteral("run"))->trigger();
    EXPECT_EQ(recordedArguments(record), (QStringList{script, awkward, "/g/a", "/z"}));
    // pwned must exist in neither folder, so no shell read the file name.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("pwned"))));
}

TEST_F(ScriptsMenu, WithoutAUsableInterpreterAsksForOneAndRunsNothing)
{
    makeFile(QStringLiteral("scripts/run.py"));
    makeFile(QStringLiteral("bin/not-executable"));
    QSettings().setValue(QStringLiteral("scriptDirectories"), QStringList{folder.filePath(QStringLiteral("scripts"))});
    QSettings().setValue(QStringLiteral("pythonInterpreter"), folder.filePath(QStringLiteral("bin/not-executable")));
    const QString chosen = folder.filePath(QStringLiteral("bin/python.exe"));
    makeFile(QStringLiteral("bin/python.exe"));
    // The chosen path answers Select Python Interpreter, which opens because the stored
    // interpreter cannot be executed; it becomes the new setting.
    dialogs.queue(chosen);
    findEntry(openedScriptsMenu(), QStringLiteral("run"))->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Select Python Interpreter"));
    EXPECT_EQ(QSettings().value(QStringLiteral("pythonInterpreter")).toString(), chosen);
}

TEST_F(ScriptsMenu, DocumentationBesideTheProgramShowsElseTheSecondPlaceIsNamed)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString first = programFolder + QStringLiteral("/../Documentation/VRX/index.html");
    const QString second = programFolder + QStringLiteral("/Documentation/index.html");

    // No documentation page exists in either place yet, so the message names both paths.
    action(window, "actionOpenDocumentation")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Cannot open documentation"));
    EXPECT_EQ(dialogs.opened[0].text,
              QStringLiteral("The documentation was found neither in %1 nor in %2").arg(first, second));
    EXPECT_EQ(window.findChild<QTextBrowser *>(), nullptr);

    // Creating the page in the second place lets the link find it there.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(second).path()));
    QFile page(second);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<p>guide</p>");
    page.close();
    // The link's own target is not opened; the page found beside the program is shown instead.
    emit window.findChild<QLabel *>(QStringLiteral("whatIsVrxLabel"))->linkActivated(QStringLiteral("elsewhere.html"));
    // The folder is removed right after the emit, so the expected text shows that the page was
    // read during the call.
    QDir(QFileInfo(second).path()).removeRecursively();
    EXPECT_EQ(dialogs.opened.size(), 1);
    auto *shown = window.findChild<QTextBrowser *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->source(), QUrl::fromLocalFile(second));
    EXPECT_EQ(shown->toPlainText(), QStringLiteral("guide"));
}

} // namespace

