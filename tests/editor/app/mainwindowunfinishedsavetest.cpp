#include "file.h"
#include "oldcontentscopy.h"
#include "windowfixture.h"

#include "caselabel.h"
#include "qtprinters.h"
#include "treedump.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

// Opening a file whose save in place never finished: the window says so,
// names the copy of the old contents and does what the user answers.
namespace {

const QStringList oldLines = {"D /kept dims=2 data=1,2"};
const QStringList laterLines = {"D /later dims=3 data=7,8,9"};

enum class Shown { File, Copy };

struct AnswerCase
{
    std::string label;
    QString answer;
    Shown shown;
    // Whether the file holds the old contents afterwards.
    bool oldContentsBack;
    bool copyStays;
};

class UnfinishedSaveOffer : public WindowFixture, public testing::WithParamInterface<AnswerCase>
{
protected:
    // What a save killed after it took its copy and wrote part of the new
    // contents leaves: the copy, and a file that holds something else.
    QString leaveUnfinishedSave(const QString &path)
    {
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(descriptor, 0);
        QString copyPath;
        {
            OldContentsCopy copy;
            EXPECT_TRUE(copy.take(descriptor, path)) << copy.errorString.toStdString();
            copyPath = copy.path();
        }
        ::close(descriptor);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(laterBytes);
        return copyPath;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QByteArray laterBytes;
};

TEST_P(UnfinishedSaveOffer, NamesTheCopyAndPutsItBackOpensItOrKeepsTheFile)
{
    const AnswerCase &row = GetParam();
    laterBytes = contents(writeDataFile(QStringLiteral("later.vrx"), laterLines));
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), oldLines);
    const QByteArray oldBytes = contents(path);
    const QString copy = leaveUnfinishedSave(path);
    ASSERT_FALSE(copy.isEmpty());

    dialogs.queue(row.answer);
    auto *window = new MainWindow;
    window->showCascaded();
    loadAndWait(*window, path);

    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened.first().title, QStringLiteral("Unfinished save"));
    EXPECT_TRUE(dialogs.opened.first().text.contains(copy)) << dialogs.opened.first().text.toStdString();
    ASSERT_NE(document(*window), nullptr);
    EXPECT_EQ(document(*window)->filePath, row.shown == Shown::Copy ? copy : path);
    const bool showsOld = row.shown == Shown::Copy || row.oldContentsBack;
    EXPECT_EQ(dumpTree(document(*window)).contains(QStringLiteral("kept")), showsOld)
        << dumpTree(document(*window)).toStdString();
    EXPECT_TRUE(contents(path) == (row.oldContentsBack ? oldBytes : laterBytes));
    EXPECT_EQ(QFile::exists(copy), row.copyStays);
    if (row.copyStays) {
        EXPECT_TRUE(contents(copy) == oldBytes);
    }
}

const AnswerCase answerCases[] = {
    {"PutBack", QStringLiteral("Put Back the Old Contents"), Shown::File, true, false},
    {"OpenTheCopy", QStringLiteral("Open the Copy"), Shown::Copy, false, true},
    {"KeepTheFile", QStringLiteral("Keep the File as It Is"), Shown::File, false, false},
};

INSTANTIATE_TEST_SUITE_P(Answers, UnfinishedSaveOffer, testing::ValuesIn(answerCases), CaseLabel());

} // namespace
