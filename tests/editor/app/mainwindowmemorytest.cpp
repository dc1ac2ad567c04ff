#include "clipboard.h"
#include "dataset.h"
#include "file.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes the program has allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// A replaced tree is freed at once, with the undo history that reached it,
// unless the object clipboard still holds some of its objects.
namespace {

constexpr int values = 500000;
constexpr size_t treeBytes = values * sizeof(double);
constexpr int reloads = 6;

// Bytes the program holds on the heap now, by the allocator's own count.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks come from mmap and are counted apart.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

class ReloadMemory : public WindowFixture
{
protected:
    void SetUp() override
    {
        path = writeDataFile(QStringLiteral("big.vrx"),
                             {QStringLiteral("D /big dims=%1").arg(values), QStringLiteral("D /a dims=2 data=1,2")});
        window.show();
        loadAndWait(window, path);
    }

    // Reloads the clean or modified document and returns the tree it replaced.
    QPointer<File> reload()
    {
        QPointer<File> replaced = document(window);
        dialogs.queue(QStringLiteral("Reload"));
        action(window, "actionReload")->trigger();
        EXPECT_TRUE(waitFor([&] { return window.isEnabled() && document(window) != replaced.data(); }));
        return replaced;
    }

    QAction *undoAction() const { return window.findChild<QMenu *>(QStringLiteral("editMenu"))->actions()[0]; }

    QString path;
    MainWindow window;
};

TEST_F(ReloadMemory, PeakStaysFlatOverAReloadLoop)
{
    const size_t baseline = heapInUse();
    size_t peak = baseline;
    for (int i = 0; i < reloads; ++i) {
        const QPointer<File> replaced = reload();
        EXPECT_TRUE(replaced.isNull()) << "reload " << i;
        peak = std::max(peak, heapInUse());
    }
    EXPECT_LT(peak - baseline, treeBytes) << "baseline " << baseline << ", peak " << peak;
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

TEST_F(ReloadMemory, PeakStaysFlatOverRewritesByAnotherProgram)
{
    const QString source = writeDataFile(QStringLiteral("source.vrx"), {QStringLiteral("D /big dims=%1").arg(values),
                                                                       QStringLiteral("D /a dims=2 data=3,4")});
    const size_t baseline = heapInUse();
    size_t peak = baseline;
    for (int i = 0; i < reloads; ++i) {
        const QPointer<File> replaced = document(window);
        ASSERT_TRUE(rewriteSlowly(source, path));
        ASSERT_TRUE(waitFor([&] { return window.isEnabled() && replaced.isNull(); })) << "rewrite " << i;
        peak = std::max(peak, heapInUse());
    }
    RecordProperty("peakGrowthBytes", std::to_string(peak - baseline));
    EXPECT_LT(peak - baseline, treeBytes) << "baseline " << baseline << ", peak " << peak;
    EXPECT_TRUE(dialogs.opened.isEmpty());
}

TEST_F(ReloadMemory, AnEditedTreeGoesWithItsHistoryAtTheReload)
{
    comment(window, QStringLiteral("/a"));
    const QPointer<File> edited = reload();
    EXPECT_TRUE(edited.isNull());
    EXPECT_FALSE(undoAction()->isEnabled()) << undoAction()->text().toStdString();
}

TEST_F(ReloadMemory, ATreeWithAnObjectOnTheClipboardIsKeptUntilTheClipboardChanges)
{
    select(window, QStringLiteral("/a"));
    action(window, "actionCopy")->trigger();
    ASSERT_EQ(Clipboard::instance()->copiedObjects.size(), 1);
    const QPointer<File> copiedFrom = reload();
    ASSERT_FALSE(copiedFrom.isNull());
    EXPECT_EQ(Clipboard::instance()->copiedObjects.first()->root(), copiedFrom.data());

    select(window, QStringLiteral("/a"));
    action(window, "actionCopy")->trigger();
    EXPECT_TRUE(copiedFrom.isNull());
}

} // namespace
