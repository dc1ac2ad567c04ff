/*
 * Implements the window fixture's helpers. They write data files from line trees, load and wait,
 * and run the slow rewriting helper program while the event loop turns. Others reach into a
 * window's file view to select objects or set their comments by path. Paths are resolved by a
 * depth-first search of the tree model, which reads each row's object through its internal
 * pointer.
 */
#include "windowfixture.h"

#include "file.h"
#include "fileformats.h"
#include "filemodel.h"
#include "filewriter.h"
#include "fileview.h"
#include "object.h"
#include "treefromlines.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

QModelIndex indexOfPath(const QAbstractItemModel *model, const QString &path, const QModelIndex &parent = {})
{
    // Pre-order depth-first search over column 0: a row is tested before its children, and the
    // first match in row order wins. An invalid index means no row has that path.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // The model's internal pointer for a row is taken as that row's Object.
        if (static_cast<Object *>(index.internalPointer())->path() == path)
            return index;
        const QModelIndex found = indexOfPath(model, path, index);
        if (found.isValid())
            return found;
    }
    return {};
}

} // namespace

WindowFixture::~WindowFixture()
{
    // windows() lists every top-level MainWindow, shown or hidden, so windows the code under test
    // opened are deleted here too.
    qDeleteAll(windows());
}

QString WindowFixture::writeDataFile(const QString &name, const QStringList &lines)
{
    const QString path = folder.filePath(name);
    // The tree and writer are freed on return. createFileWriter picks the writer, and a failed
    // write is reported with its error string while the path is still returned.
    const std::unique_ptr<File> tree(buildTree(lines));
    const std::unique_ptr<FileWriter> writer(createFileWriter(tree.get(), path));
    EXPECT_TRUE(writer->write()) << writer->errorString.toStdString();
    return path;
}

void WindowFixture::loadAndWait(MainWindow &window, const QString &path)
{
    window.load(path);
    // A window enabled again is the sign that the load has finished; waitFor turns the event loop
    // for up to 60 seconds by default.
    EXPECT_TRUE(waitFor([&window] { return window.isEnabled(); })) << "load of " << path.toStdString();
}

bool WindowFixture::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // QTest::qWaitFor processes events between checks and returns false if the condition still
    // fails at the timeout.
    return QTest::qWaitFor(condition, timeoutMs);
}

bool WindowFixture::rewriteSlowly(const QString &source, const QString &target, int pieces, int pauseMs)
{
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(SLOWREWRITE_PATH),
                 {source, target, QString::number(pieces), QString::number(pauseMs)});
    // The window under test runs meanwhile: the event loop turns while the writer works.
    const bool ended = waitFor([&writer] { return writer.state() == QProcess::NotRunning; }, 120000);
    if (!ended)
        writer.kill(), writer.waitForFinished();
    // Success needs all three: the helper ended in time, did not crash and exited with code 0.
    return ended && writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
}

FileView *WindowFixture::fileView(const MainWindow &window)
{
    return window.findChild<FileView *>(QStringLiteral("fileView"));
}

File *WindowFixture::document(const MainWindow &window)
{
    return fileView(window)->file;
}

QAction *WindowFixture::action(const MainWindow &window, const char *objectName)
{
    return window.findChild<QAction *>(QString::fromLatin1(objectName));
}

void WindowFixture::select(MainWindow &window, const QString &path)
{
    auto *tree = fileView(window)->findChild<QTreeView *>(QStringLiteral("treeView"));
    const QModelIndex index = indexOfPath(tree->model(), path);
    ASSERT_TRUE(index.isValid()) << path.toStdString();
    // setCurrentIndex moves the current index and also replaces the selection with that whole row.
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void WindowFixture::comment(MainWindow &window, const QString &path, const QString &text)
{
    QAbstractItemModel *model = fileView(window)->findChild<QTreeView *>(QStringLiteral("treeView"))->model();
    const QModelIndex index = indexOfPath(model, path);
    ASSERT_TRUE(index.isValid()) << path.toStdString();
    // The comment cell is the column-0 index's sibling in FileModel::CommentColumn; setData must
    // accept the text, or the test stops here.
    ASSERT_TRUE(model->setData(index.siblingAtColumn(FileModel::CommentColumn), text, Qt::EditRole));
}

QList<MainWindow *> WindowFixture::windows()
{
    QList<MainWindow *> found;
    // qobject_cast keeps only MainWindows from QApplication's top-level widgets.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            found.append(window);
    }
    return found;
}

QList<MainWindow *> WindowFixture::visibleWindows()
{
    QList<MainWindow *> found;
    for (MainWindow *window : windows()) {
        if (window->isVisible())
            found.append(window);
    }
    return found;
}
