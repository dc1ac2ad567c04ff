#include "urlrecorder.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

// Help opens the user guide that the build places beside the program.
namespace {

// The guide as the build placed it beside VRX Editor.
const QString editorGuide = QStringLiteral(EDITOR_USER_GUIDE);

QString contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString plainText(QString text)
{
    return text.remove(QLatin1Char('&'));
}

class UserGuide : public WindowFixture
{
protected:
    MainWindow window;
};

TEST_F(UserGuide, HelpOpensTheGuideTheBuildPlacedBesideTheProgram)
{
    const QString guide = contentOf(editorGuide);
    ASSERT_TRUE(guide.startsWith(QStringLiteral("<!DOCTYPE html>"))) << editorGuide.toStdString();

    UrlRecorder recorder;
    action(window, "actionOpenDocumentation")->trigger();
    EXPECT_TRUE(dialogs.opened.isEmpty());
    ASSERT_EQ(recorder.opened.size(), 1);
    const QString opened = recorder.opened[0].toLocalFile();
    EXPECT_EQ(opened, QCoreApplication::applicationDirPath() + QStringLiteral("/Documentation/index.html"));
    EXPECT_EQ(contentOf(opened), guide);
}

TEST_F(UserGuide, WithoutADesktopLauncherHelpShowsWhereTheGuideIs)
{
    // No launcher on the search path, and no handler in its place: opening fails.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", folder.path().toLocal8Bit());
    action(window, "actionOpenDocumentation")->trigger();
    qputenv("PATH", path);

    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Cannot open documentation"));
    EXPECT_TRUE(dialogs.opened[0].text.contains(QCoreApplication::applicationDirPath() +
                                                 QStringLiteral("/Documentation/index.html")))
        << dialogs.opened[0].text.toStdString();
}

TEST_F(UserGuide, NamesEveryMenuOfTheWindowAndEveryEntryInIt)
{
    const QString guide = contentOf(editorGuide);
    ASSERT_FALSE(guide.isEmpty()) << editorGuide.toStdString();
    for (QAction *menu : window.menuBar()->actions()) {
        const QString title = plainText(menu->text());
        EXPECT_TRUE(guide.contains(QStringLiteral("<h3>%1</h3>").arg(title))) << title.toStdString();
        for (QAction *entry : menu->menu()->actions()) {
            const QString text = plainText(entry->text());
            if (!entry->isSeparator()) {
                EXPECT_TRUE(guide.contains(text)) << title.toStdString() << " > " << text.toStdString();
            }
        }
    }
}

} // namespace
