#include "caselabel.h"
#include "urlrecorder.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTextBrowser>

#include <optional>

// Help shows the user guide that the build places beside the program.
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

struct DesktopCase
{
    std::string label;
    // A program takes local files from the desktop; else there is no launcher at all.
    bool handlesFiles;
};

class HelpOnADesktop : public UserGuide, public testing::WithParamInterface<DesktopCase>
{
};

// The guide shows in a window of the editor whatever the desktop offers: a
// launcher may start and fail later without a word, where no browser is set up.
TEST_P(HelpOnADesktop, ShowsTheGuideBesideTheProgramInAWindowOfTheEditor)
{
    const QString guide = contentOf(editorGuide);
    ASSERT_TRUE(guide.startsWith(QStringLiteral("<!DOCTYPE html>"))) << editorGuide.toStdString();
    std::optional<UrlRecorder> recorder;
    if (GetParam().handlesFiles)
        recorder.emplace();
    const QByteArray searchPath = qgetenv("PATH");
    if (!GetParam().handlesFiles)
        qputenv("PATH", folder.path().toLocal8Bit());
    action(window, "actionOpenDocumentation")->trigger();
    qputenv("PATH", searchPath);

    EXPECT_TRUE(dialogs.opened.isEmpty()) << dialogs.opened.value(0).text.toStdString();
    if (recorder) {
        EXPECT_TRUE(recorder->opened.isEmpty());
    }
    auto *shown = window.findChild<QTextBrowser *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isWindow());
    EXPECT_TRUE(shown->isVisible());
    const QString placed = QCoreApplication::applicationDirPath() + QStringLiteral("/Documentation/index.html");
    EXPECT_EQ(contentOf(placed), guide);
    EXPECT_EQ(shown->source(), QUrl::fromLocalFile(placed));
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("VRX Editor user guide"));
    // The whole page, to its last heading.
    EXPECT_TRUE(shown->toPlainText().contains(QStringLiteral("Settings live in"))) << shown->toPlainText().toStdString();

    // Asked for again after it was closed, the same window comes back.
    shown->close();
    action(window, "actionOpenDocumentation")->trigger();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(window.findChildren<QTextBrowser *>().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Desktops, HelpOnADesktop,
                         testing::Values(DesktopCase{"program_for_files", true}, DesktopCase{"no_launcher", false}),
                         CaseLabel());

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
