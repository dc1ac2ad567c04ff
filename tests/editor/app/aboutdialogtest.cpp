/*
 * Google Test checks of the About and Release Notes dialogs, which find their widgets by object
 * name through child. The About tests cover the version text, the logo and text layout, the white
 * palette and the fixed size. The ReleaseNotes fixture builds a fresh dialog for each test and
 * checks the loaded page, the Ok button and how resizing grows the web view.
 */
#include "aboutdialog.h"
#include "releasenotesdialog.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

namespace {

template <class T>
T *child(QWidget &parent, const char *name)
{
    T *found = parent.findChild<T *>(QLatin1String(name));
    // The name is streamed into the failure message, so a missing widget is reported by name.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(AboutDialog, ShowsTheApplicationVersion)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    AboutDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("AboutDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About VRX Editor"));
    EXPECT_EQ(child<QLabel>(dialog, "versionLabel")->text(), QStringLiteral("Version 1.2.0"));
    QLabel *title = child<QLabel>(dialog, "titleLabel");
    EXPECT_EQ(title->text(), QStringLiteral("VRX Editor"));
    EXPECT_EQ(title->font().pointSize(), 24);
    EXPECT_TRUE(title->font().bold());

    // A second dialog built after the version changes must show the new version, not the one the
    // first dialog showed.
    QCoreApplication::setApplicationVersion(QStringLiteral("7.0.1"));
    AboutDialog later;
    EXPECT_EQ(child<QLabel>(later, "versionLabel")->text(), QStringLiteral("Version 7.0.1"));
}

TEST(AboutDialog, LogoSitsLeftOfTheTexts)
{
    AboutDialog dialog;
    auto *row = child<QHBoxLayout>(dialog, "horizontalLayout");
    QLabel *logo = child<QLabel>(dialog, "logoLabel");
    EXPECT_EQ(logo->pixmap(Qt::ReturnByValue).size(), QSize(80, 80));
    EXPECT_EQ(row->itemAt(0)->widget(), logo);
    EXPECT_EQ(row->itemAt(1)->widget(), child<QWidget>(dialog, "widget"));
    EXPECT_EQ(row->spacing(), 30);
    EXPECT_EQ(row->contentsMargins(), QMargins(25, 20, 20, 20));
    EXPECT_EQ(child<QVBoxLayout>(dialog, "verticalLayout")->contentsMargins(), QMargins(0, 0, 0, 8));
    EXPECT_EQ(dialog.layout(), child<QVBoxLayout>(dialog, "verticalLayout_2"));
    // Both the active window colour and the disabled base colour are checked, so the background
    // stays white in either state.
    EXPECT_EQ(dialog.palette().color(QPalette::Active, QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(dialog.palette().color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
}

TEST(AboutDialog, KeepsTheSizeItsContentsNeed)
{
    AboutDialog dialog;
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
    dialog.show();
    const QSize shown = dialog.size();
    // Under SetFixedSize the layout must undo this resize once events run, leaving the size the
    // dialog had when shown.
    dialog.resize(shown * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.size(), shown);
}

class ReleaseNotes : public testing::Test
{
protected:
    ReleaseNotesDialog dialog;
    // Members initialise in declaration order, so dialog exists before these lookups run.
    QWebView *webView = child<QWebView>(dialog, "webView");
    QDialogButtonBox *buttonBox = child<QDialogButtonBox>(dialog, "buttonBox");
};

TEST_F(ReleaseNotes, LoadsTheBuiltInPage)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("VRX Editor - Release Notes"));
    EXPECT_EQ(webView->url(), QUrl(QStringLiteral("qrc:/MainWindow/Resources/release_notes.html")));
    // Loading finishes through the event loop; the spy waits up to 60 s, and its first argument
    // tells whether loading succeeded.
    QSignalSpy loaded(webView, &QWebView::loadFinished);
    if (loaded.isEmpty()) {
        ASSERT_TRUE(loaded.wait(60000));
    }
    EXPECT_TRUE(loaded.at(0).at(0).toBool());
    EXPECT_EQ(webView->title(), QStringLiteral("VRX Editor Release Notes"));
    const QString text = webView->page()->mainFrame()->toPlainText();
    // Each expected string is checked on its own and named on failure.
    for (const char *expected : {"1.2.0", "Minor Release - released 2016-12-24", "New", "Improved", "Fixed",
                                 "Read Tarvix result files", "Axis labels of datasets without scales"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
}

TEST_F(ReleaseNotes, OkButtonAccepts)
{
    EXPECT_EQ(buttonBox->standardButtons(), QDialogButtonBox::Ok);
    dialog.show();
    // A real click also checks that Ok is connected to accepting the dialog.
    QTest::mouseClick(buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ReleaseNotes, GrowsTheWebViewAndKeepsOkAtTheBottomRight)
{
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    dialog.show();
    // Sizes are read only after the window has been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int webViewHeight = webView->height();
    dialog.resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(900, 700));
    // Most of the added height must go to the web view, more than 100 pixels of it, and the view
    // must span the full 900 pixel width.
    EXPECT_GT(webView->height(), webViewHeight + 100);
    EXPECT_EQ(webView->width(), 900);
    QPushButton *ok = buttonBox->button(QDialogButtonBox::Ok);
    const QRect okInDialog(ok->mapTo(&dialog, QPoint()), ok->size());
    // Ok's edges lying within 40 pixels of the 900 by 700 corner show that it stayed at the bottom
    // right.
    EXPECT_GT(okInDialog.right(), 900 - 40);
    EXPECT_GT(okInDialog.bottom(), 700 - 40);
}

} // namespace
