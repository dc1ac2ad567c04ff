/*
 * Tests tidyStateFolder against a temporary XDG state folder filled with entries of each kind it
 * sorts. The fixture points XDG_STATE_HOME into a QTemporaryDir, makes copies through
 * leaveUnfinishedSave or plants entries by hand, then compares what tidyStateFolder reports,
 * sorted by folder, with the expected list and checks which entries stay on disk. Calls are
 * repeated to show that a copy is reported once and that a copy left later is still reported.
 */
#include "filebytes.h"
#include "systemtext.h"
#include "unfinishedsave.h"
#include "unusedcopies.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

// The copies of old contents that no open of a file will offer are told of,
// each once, with where they are and how large; what holds nothing a file
// could need is removed, and what a file may still need is kept.
namespace {

// The bytes of the regular files in `folder`.
qint64 sizeOf(const QString &folder)
{
    // Counts the top level only, hidden files included; subfolders add nothing.
    qint64 size = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        size += file.size();
    return size;
}

// Holds the fields an UnusedCopy reports, so gtest can compare lists and print a mismatch through
// PrintTo.
struct Told
{
    QString folder;
    QString madeFor;
    qint64 bytes;
    bool operator==(const Told &other) const
    {
        return folder == other.folder && madeFor == other.madeFor && bytes == other.bytes;
    }
};

void PrintTo(const Told &told, std::ostream *out)
{
    *out << told.folder.toStdString() << " for " << told.madeFor.toStdString() << ", " << told.bytes << " bytes";
}

std::vector<Told> told(const QVector<UnusedCopy> &copies)
{
    std::vector<Told> list;
    for (const UnusedCopy &copy : copies)
        list.push_back({copy.folder, copy.madeFor, copy.bytes});
    // The order tidyStateFolder returns is not checked; after this sort the expected lists must be
    // written in folder order.
    std::sort(list.begin(), list.end(), [](const Told &a, const Told &b) { return a.folder < b.folder; });
    return list;
}

class UnusedCopies : public testing::Test
{
protected:
    void SetUp() override
    {
        // Data files live apart from the state folder, so removing one leaves its copy in place.
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("data")));
        // Every tidyStateFolder call in the test works inside the temporary directory; TearDown
        // unsets the variable again.
        qputenv("XDG_STATE_HOME", encoded(folder.filePath(QStringLiteral("state"))));
    }

    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    // An entry of the state folder with the files `names`, each 100 bytes.
    QString plantEntry(const QString &name, const QStringList &names)
    {
        const QString entry = state + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(entry));
        // Sets mode 0700 whatever the umask left.
        EXPECT_EQ(::chmod(encoded(entry).constData(), 0700), 0);
        for (const QString &file : names)
            EXPECT_TRUE(writeFile(entry + QLatin1Char('/') + file, QByteArray(100, 'x')));
        return entry;
    }

    QString unfinishedSaveOf(const QString &name)
    {
        const QString file = folder.filePath(QStringLiteral("data/") + name);
        EXPECT_TRUE(writeFile(file, "old contents of " + name.toUtf8()));
        // Returns the folder holding the copy rather than the copy itself, since reports name
        // folders.
        return QFileInfo(::leaveUnfinishedSave(file, "cut")).absolutePath();
    }

    QTemporaryDir folder;
    const QString state = folder.filePath(QStringLiteral("state/vrxeditor"));
};

TEST_F(UnusedCopies, AreToldOnceWithWhereAndHowLargeAndWhatNoFileNeedsGoes)
{
    const QString offered = unfinishedSaveOf(QStringLiteral("kept.bin"));
    const QString orphaned = unfinishedSaveOf(QStringLiteral("gone.bin"));
    const QString gone = folder.filePath(QStringLiteral("data/gone.bin"));
    ASSERT_TRUE(QFile::remove(gone));
    // With each file 100 bytes this entry holds 200, the size it must be reported with; the
    // one-file entry below holds nothing but its origin and is removed.
    const QString setAside = plantEntry(QStringLiteral("set-aside.1-2-3.abcdef"), {"origin", "copy.bin"});
    const QString emptySetAside = plantEntry(QStringLiteral("set-aside.1-2-4.abcdef"), {"origin"});
    const QString finished = plantEntry(QStringLiteral("1-2-5.finished"), {"origin", "copy.bin"});
    const QString killedFilling = plantEntry(QStringLiteral("1-2-6.AbCdEf"), {"origin", "copy.bin"});
    const QString fillingAtWork = plantEntry(QStringLiteral("1-2-7.AbCdEf"), {"origin", "copy.bin"});
    const QString unknown = plantEntry(QStringLiteral("notes"), {"notes.txt"});
    // An exclusive lock on its folder, held until after both tidy calls, keeps this entry; the
    // same form unlocked, as killedFilling, is removed unreported.
    const int atWork = ::open(encoded(fillingAtWork).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(atWork, 0);
    ASSERT_EQ(::flock(atWork, LOCK_EX | LOCK_NB), 0);
    // Only the copy whose file is gone and the set-aside entry with a copy are reported; the copy
    // whose file still exists stays for the file to offer.
    const std::vector<Told> expected = {
        {orphaned, gone, sizeOf(orphaned)},
        {setAside, QString(), 200},
    };

    EXPECT_EQ(told(tidyStateFolder()), expected);
    // A second call reports nothing, though the orphaned copy and set-aside entry still stand.
    EXPECT_EQ(told(tidyStateFolder()), std::vector<Told>()) << "told twice";
    ::close(atWork);

    for (const QString &kept : {offered, orphaned, setAside, fillingAtWork, unknown})
        EXPECT_TRUE(QFileInfo(kept).isDir()) << kept.toStdString() << " was removed";
    for (const QString &removed : {emptySetAside, finished, killedFilling})
        EXPECT_FALSE(QFileInfo::exists(removed)) << removed.toStdString() << " stays";
}

TEST_F(UnusedCopies, ACopyLeftLaterIsToldThoughOthersWereToldBefore)
{
    // Both files stand at once, so that neither takes the other's inode.
    unfinishedSaveOf(QStringLiteral("first.bin"));
    const QString later = unfinishedSaveOf(QStringLiteral("later.bin"));
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("data/first.bin"))));
    // Only first.bin's copy is reported, since later.bin still exists.
    ASSERT_EQ(tidyStateFolder().size(), 1);

    const QString laterFile = folder.filePath(QStringLiteral("data/later.bin"));
    ASSERT_TRUE(QFile::remove(laterFile));
    // Once its file is gone, the later copy is reported even though an earlier one already was.
    EXPECT_EQ(told(tidyStateFolder()), (std::vector<Told>{{later, laterFile, sizeOf(later)}}));
}

} // namespace
