/*
 * Tests the recent-files list: newest first, a repeated path moved to the front, at most ten
 * entries, case-sensitive paths stored with native separators, and clearing. The list lives under
 * the settings key "recentFiles". Each test gets its own settings sandbox, so entries never carry
 * over from one test to the next.
 */
#include "recentfiles.h"
#include "settingssandbox.h"

#include "qtprinters.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

class RecentFilesTest : public ::testing::Test
{
protected:
    // Made per test: it clears the store when it is created and again when it is destroyed.
    SettingsSandbox settings;
};

TEST_F(RecentFilesTest, NewestComesFirstAndARepeatedPathMovesToTheFront)
{
    RecentFiles::record(QStringLiteral("/data/a.vrx"));
    RecentFiles::record(QStringLiteral("/data/b.mat"));
    RecentFiles::record(QStringLiteral("/data/a.vrx"));
    EXPECT_EQ(RecentFiles::paths(), (QStringList{"/data/a.vrx", "/data/b.mat"}));
    // The stored value holds the same list, in the same order, as paths() returns.
    EXPECT_EQ(QSettings().value(QStringLiteral("recentFiles")).toStringList(), RecentFiles::paths());
}

TEST_F(RecentFilesTest, KeepsTheTenNewest)
{
    // Eleven records against a maximum of ten drop the oldest, "/data/1.vrx", which leaves
    // "/data/2.vrx" last.
    for (int i = 1; i <= 11; ++i)
        RecentFiles::record(QStringLiteral("/data/%1.vrx").arg(i));
    const QStringList paths = RecentFiles::paths();
    ASSERT_EQ(paths.size(), RecentFiles::maximumCount);
    EXPECT_EQ(paths.first(), "/data/11.vrx");
    EXPECT_EQ(paths.last(), "/data/2.vrx");
}

TEST_F(RecentFilesTest, PathsDifferingOnlyInCaseAreTwoEntries)
{
    RecentFiles::record(QStringLiteral("/data/A.vrx"));
    RecentFiles::record(QStringLiteral("/data/a.vrx"));
    // A path that differs only in case is a separate entry, and as the newer one it comes first.
    EXPECT_EQ(RecentFiles::paths(), (QStringList{"/data/a.vrx", "/data/A.vrx"}));
}

TEST_F(RecentFilesTest, StoresNativeSeparatorsSoBothSpellingsAreOneEntry)
{
    const QString forward = QStringLiteral("/data/sub/a.vrx");
    RecentFiles::record(forward);
    // Where the native separator is '/', the two spellings are the same string; elsewhere
    // recording converts both to one entry.
    RecentFiles::record(QDir::toNativeSeparators(forward));
    EXPECT_EQ(RecentFiles::paths(), QStringList{QDir::toNativeSeparators(forward)});
}

TEST_F(RecentFilesTest, ClearRemovesTheKey)
{
    RecentFiles::record(QStringLiteral("/data/a.vrx"));
    RecentFiles::clear();
    EXPECT_FALSE(QSettings().contains(QStringLiteral("recentFiles")));
    EXPECT_TRUE(RecentFiles::paths().isEmpty());
}

} // namespace
