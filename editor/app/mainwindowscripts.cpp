// The Scripts menu and the help actions of a document window.

#include "mainwindow.h"

#include "aboutdialog.h"
#include "file.h"
#include "fileview.h"
#include "releasenotesdialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTextBrowser>
#include <QUrl>

namespace {

const QString scriptDirectoriesKey = QStringLiteral("scriptDirectories");
const QString pythonInterpreterKey = QStringLiteral("pythonInterpreter");
// Wide enough for the guide's tables.
constexpr int userGuideWidth = 900;

} // namespace

void MainWindow::updateScriptsMenu()
{
    // Submenus belong to the menu as Qt children; clearing it only drops their entries.
    qDeleteAll(ui.menuScripts->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
    ui.menuScripts->clear();
    for (const QString &folder : QSettings().value(scriptDirectoriesKey).toStringList()) {
        addScriptEntries(folder, ui.menuScripts);
        ui.menuScripts->addSeparator();
    }
    ui.menuScripts->addAction(ui.actionChangeScriptsDirectory);
    ui.menuScripts->addAction(ui.actionChangePythonInterpreter);
}

void MainWindow::addScriptEntries(const QString &folder, QMenu *menu)
{
    QDir directory(folder);
    directory.setSorting(QDir::Unsorted);
    for (const QFileInfo &subfolder : directory.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        addScriptEntries(subfolder.filePath(), menu->addMenu(subfolder.baseName()));
    for (const QFileInfo &script : directory.entryInfoList({QStringLiteral("*.py")}, QDir::Files)) {
        const QString path = script.filePath();
        QAction *entry = menu->addAction(script.baseName());
        connect(entry, &QAction::triggered, this, [this, path] { runScript(path); });
    }
}

void MainWindow::runScript(const QString &filename)
{
    QStringList arguments{filename};
    if (File *document = ui.fileView->file)
        arguments << document->filePath << ui.fileView->selectedPaths();
    const QString interpreter = QSettings().value(pythonInterpreterKey).toString();
    const QFileInfo interpreterFile(interpreter);
    if (interpreter.isEmpty() || !interpreterFile.isFile() || !interpreterFile.isExecutable()) {
        showPythonInterpreterDialog();
        return;
    }
    // Every argument goes to the interpreter as it is; no command interpreter sees them.
    QProcess::startDetached(interpreter, arguments);
}

void MainWindow::showScriptsDirectoryDialog()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Select Scripts Directory"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        QSettings().setValue(scriptDirectoriesKey, QStringList{folder});
}

void MainWindow::showPythonInterpreterDialog()
{
    const QString current = QSettings().value(pythonInterpreterKey).toString();
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Select Python Interpreter"), current,
                                                        tr("EXE Files (*.exe)"));
    if (!chosen.isEmpty())
        QSettings().setValue(pythonInterpreterKey, chosen);
}

void MainWindow::openDocumentation()
{
    // The program's own folder, also when it was started through a search path.
    const QString folder = QCoreApplication::applicationDirPath();
    const QStringList candidates = {folder + QStringLiteral("/../Documentation/VRX/index.html"),
                                    folder + QStringLiteral("/Documentation/index.html")};
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            showUserGuide(candidate);
            return;
        }
    }
    QMessageBox::critical(this, tr("Cannot open documentation"),
                          tr("The documentation was found neither in %1 nor in %2").arg(candidates[0], candidates[1]));
}

// The guide shows in a window of the editor itself: a desktop launcher may
// start and fail later without a word, as it does where no web browser is set up.
void MainWindow::showUserGuide(const QString &path)
{
    if (!userGuide) {
        userGuide = new QTextBrowser(this);
        userGuide->setWindowFlag(Qt::Window);
        userGuide->setOpenExternalLinks(true);
        const QRect screenArea = screen()->availableGeometry();
        userGuide->resize(qMin(userGuideWidth, screenArea.width() / 2), screenArea.height() * 3 / 4);
    }
    userGuide->setSource(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
    userGuide->setWindowTitle(userGuide->documentTitle());
    userGuide->show();
    userGuide->raise();
    userGuide->activateWindow();
}

void MainWindow::showReleaseNotes()
{
    ReleaseNotesDialog dialog(this);
    dialog.exec();
}

void MainWindow::showAboutDialog()
{
    AboutDialog dialog(this);
    dialog.exec();
}
