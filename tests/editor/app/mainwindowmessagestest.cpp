/*
 * Tests the message boxes that list problems: load warnings, the question before a save drops
 * objects, a refused save, remarks after a save, and a CSV load whose quoted commas move values.
 * Test files are built directly with the HDF5 C API out of datasets the reader leaves out, so each
 * dataset yields one reader message. A test reads the file's messages straight from the reader,
 * then compares them with the box the window opens. wholeItemsIn measures how many of those
 * messages the box's listing shows whole. The details must hold all of them, and the last line
 * must count the rest.
 */
#include "dataset.h"
#include "file.h"
#include "fileformats.h"
#include "filereader.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>

#include <hdf5.h>

#include <memory>

// Message boxes that list what went wrong: they name a bounded number of
// items, hold the whole list in their details and fit on the screen.
namespace {

// The most items a box may show whole before it ends with an "and N more" line.
constexpr int shownItems = 10;

// How many of `items`, from the first, the lines of a box's listing hold
// whole, wrapped anywhere; -1 when the lines are anything else.
int wholeItemsIn(const QStringList &lines, const QStringList &items)
{
    // All whitespace is removed from both sides, so wrapping, indenting or bullet spacing in the
    // box does not change the match.
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    const QString listed = squeezed(lines.join(QString()));
    QString whole;
    // The loop compares the listing with the joined first `count` items for count 0 up to
    // items.size(). For example, with items "a b" and "c" and a listing of "ab", count 0 gives "",
    // which differs; "ab" is then appended, and count 1 matches, so the result is 1.
    for (int count = 0; count <= items.size(); ++count) {
        if (whole == listed)
            return count;
        if (count < items.size())
            whole += squeezed(items[count]);
    }
    // No prefix of the items matched, so the listing holds a cut item, an item out of order or
    // foreign text.
    return -1;
}

class ListingBoxes : public WindowFixture
{
protected:
    // A VRX file of `count` datasets of 2-byte integers, which the reader
    // leaves out, each with a name of `nameLength` letters and its number.
    QString writeUnsupportedDatasets(const QString &name, int count, int nameLength = 200)
    {
        const QString path = folder.filePath(name);
        // H5F_ACC_TRUNC replaces any file already at the path.
        const hid_t file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        EXPECT_GE(file, 0);
        // One shared one-dimensional dataspace of two elements for every dataset.
        const hsize_t dims[1] = {2};
        const hid_t space = H5Screate_simple(1, dims, nullptr);
        const short values[2] = {1, 2};
        for (int i = 0; i < count; ++i) {
            // The trailing index keeps every name distinct, and nameLength x's make each name long
            // enough that the box has to wrap or shorten it.
            const QByteArray datasetName = "narrow_" + QByteArray(nameLength, 'x') + QByteArray::number(i);
            const hid_t dataset = H5Dcreate2(file, datasetName.constData(), H5T_NATIVE_SHORT, space, H5P_DEFAULT,
                                             H5P_DEFAULT, H5P_DEFAULT);
            EXPECT_GE(H5Dwrite(dataset, H5T_NATIVE_SHORT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), 0);
            // Each dataset handle is closed inside the loop; the space and the file are closed
            // after it, so the file is complete on disk before anything reads it.
            H5Dclose(dataset);
        }
        H5Sclose(space);
        H5Fclose(file);
        return path;
    }

    static QStringList readerMessages(const QString &path)
    {
        const std::unique_ptr<FileReader> reader(createFileReader(path));
        EXPECT_TRUE(reader->read());
        // The caller owns the tree the reader built; only the messages are kept.
        delete reader->root;
        return reader->messages;
    }

    MainWindow window;
};

TEST_F(ListingBoxes, LoadProblemsListTheFirstWholeAndHoldAllInTheDetails)
{
    // 400 datasets yield 400 messages, far more than shownItems, so the box must shorten its list.
    const QString path = writeUnsupportedDatasets(QStringLiteral("narrow.vrx"), 400);
    const QStringList messages = readerMessages(path);
    ASSERT_EQ(messages.size(), 400);
    window.show();
    // The queued OK answers the warning box that opens during the load.
    dialogs.queue(QStringLiteral("OK"));
    loadAndWait(window, path);
    ASSERT_EQ(dialogs.opened.size(), 1);
    const OpenedDialog &box = dialogs.opened[0];
    EXPECT_EQ(box.title, QStringLiteral("Warning"));
    const QString lead = QStringLiteral("The following problem(s) occurred while loading %1:\n\n").arg(path);
    ASSERT_TRUE(box.text.startsWith(lead)) << box.text.toStdString();
    // Everything after the lead sentence, split into lines with empty lines dropped; the last line
    // must be the "and N more" remainder.
    const QStringList listed = box.text.mid(lead.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(listed.size(), 2);
    // Only the lines before that remainder are matched against the messages, from the first one
    // on.
    const int whole = wholeItemsIn(listed.mid(0, listed.size() - 1), messages);
    EXPECT_GE(whole, 1) << box.text.toStdString();
    EXPECT_LE(whole, shownItems);
    // The remainder counts the items not shown whole: 400 - whole.
    EXPECT_EQ(listed.last(), QStringLiteral("and %1 more").arg(messages.size() - whole));
    EXPECT_EQ(box.detailedText, messages.join(QLatin1Char('\n')));
    EXPECT_TRUE(box.fitsScreen);
    // Warnings do not stop the load: the document is open under the file's path.
    EXPECT_EQ(document(window)->filePath, path);
}

TEST_F(ListingBoxes, AFewProblemsAreListedWhole)
{
    // Three messages with names of about 48 letters stay under the limit, so there is no remainder
    // line.
    const QString path = writeUnsupportedDatasets(QStringLiteral("few.vrx"), 3, 40);
    const QStringList messages = readerMessages(path);
    dialogs.queue(QStringLiteral("OK"));
    loadAndWait(window, path);
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_FALSE(dialogs.opened[0].text.contains(QStringLiteral("more")));
    // The first line is the lead sentence, so mid(1) leaves only the listing, which must hold all
    // three messages whole.
    EXPECT_EQ(wholeItemsIn(dialogs.opened[0].text.split(QLatin1Char('\n')).mid(1), messages), messages.size())
        << dialogs.opened[0].text.toStdString();
    EXPECT_EQ(dialogs.opened[0].detailedText, messages.join(QLatin1Char('\n')));
    EXPECT_TRUE(dialogs.opened[0].fitsScreen);
}

// A text with a comma, quoted as pandas writes it, moves the values after it
// under the next columns' names; the load says so and names the lines.
TEST_F(ListingBoxes, LoadOfACsvTableNamesTheLinesAQuotedCommaSplit)
{
    const QString path = folder.filePath(QStringLiteral("fertility.csv"));
    QFile table(path);
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("Country Name,Country Code,1960,1961\nAruba,ABW,4.8,4.7\n\"Bahamas, The\",BHS,4.5,4.4\n");
    table.close();
    dialogs.queue(QStringLiteral("OK"));
    loadAndWait(window, path);
    ASSERT_EQ(dialogs.opened.size(), 1);
    // simplified() collapses line breaks and runs of spaces, so the phrases match however the box
    // wraps them.
    const QString text = dialogs.opened[0].text.simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("1 line(s) hold a comma between double quotes (line numbers 3), in the "
                                             "column(s) 'Country Name'")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("every value after it stands under the name of the next column")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("remove the commas between quotes"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("hold more fields"))) << text.toStdString();
    // What the message says: the 1960 value of that line stands under 1961.
    EXPECT_EQ(document(window)->findDataset(QStringLiteral("/1961"))->value(1), 4.5);
}

TEST_F(ListingBoxes, TheQuestionBeforeReplacingAFileNamesTheFirstObjectsItDropsWhole)
{
    // A file with 400 left-out datasets; saving it over the original would drop them.
    const QString path = writeUnsupportedDatasets(QStringLiteral("narrow.vrx"), 400);
    const QStringList messages = readerMessages(path);
    window.show();
    dialogs.queue(QStringLiteral("OK"));
    loadAndWait(window, path);
    // The first OK answers the load warning; "No" refuses the replacement, so the file is not
    // written.
    dialogs.queue(QStringLiteral("No"));
    action(window, "actionSave")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 2);
    const OpenedDialog &box = dialogs.opened[1];
    EXPECT_EQ(box.title, QStringLiteral("Replace file?"));
    // The question's main text gives the total count, and its informative text holds the shortened
    // listing.
    EXPECT_TRUE(box.text.contains(QStringLiteral(" 400 item"))) << box.text.toStdString();
    const QStringList listed = box.informativeText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(listed.size(), 2);
    const int whole = wholeItemsIn(listed.mid(0, listed.size() - 1), messages);
    EXPECT_GE(whole, 1) << box.informativeText.toStdString();
    EXPECT_LE(whole, shownItems);
    EXPECT_EQ(listed.last(), QStringLiteral("and %1 more").arg(messages.size() - whole));
    EXPECT_EQ(box.detailedText, messages.join(QLatin1Char('\n')));
    EXPECT_TRUE(box.fitsScreen);
}

TEST_F(ListingBoxes, ARefusedSaveKeepsItsTextAndListsTheErrorsOfTheObjects)
{
    QStringList lines;
    // Zero-padded names, d00 to d11, for 12 datasets: more than shownItems, so the listing needs a
    // remainder line.
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("D /d%1 dims=1 data=1").arg(i, 2, 10, QLatin1Char('0'));
    const QString path = writeDataFile(QStringLiteral("doc.vrx"), lines);
    loadAndWait(window, path);
    // The comment marks the document modified, so the save action is enabled.
    comment(window, QStringLiteral("/d00"));
    QStringList badPaths;
    for (int i = 0; i < 12; ++i) {
        Dataset *dataset = document(window)->findDataset(QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_NE(dataset, nullptr);
        // Each name gets a slash, which the save refuses; the full paths are collected to check
        // the details against.
        dataset->name = QStringLiteral("bad/%1").arg(i, 2, 10, QLatin1Char('0'));
        badPaths << dataset->path();
    }
    dialogs.queue(QStringLiteral("OK"));
    action(window, "actionSave")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    const OpenedDialog &box = dialogs.opened[0];
    EXPECT_EQ(box.title, QStringLiteral("Cannot save file"));
    EXPECT_EQ(box.text, QStringLiteral("There are errors in the file"));
    // The details hold one error per line, each starting with the object's path and ": ".
    const QStringList details = box.detailedText.split(QLatin1Char('\n'));
    EXPECT_GE(details.size(), badPaths.size());
    for (const QString &bad : badPaths) {
        EXPECT_TRUE(std::any_of(details.cbegin(), details.cend(),
                                [&bad](const QString &line) { return line.startsWith(bad + QStringLiteral(": ")); }))
            << bad.toStdString() << " in " << box.detailedText.toStdString();
    }
    const QStringList listed = box.informativeText.split(QLatin1Char('\n'));
    // The box's listing is matched against the details' lines, not against the bad paths, and the
    // remainder is counted from them.
    const int whole = wholeItemsIn(listed.mid(0, listed.size() - 1), details);
    EXPECT_GE(whole, 1) << box.informativeText.toStdString();
    EXPECT_LE(whole, shownItems);
    EXPECT_EQ(listed.last(), QStringLiteral("and %1 more").arg(details.size() - whole));
    EXPECT_TRUE(box.fitsScreen);
    // The refused save leaves the document modified.
    EXPECT_TRUE(window.isWindowModified());
}

// A save that succeeds with remarks (names that other programs refuse) lists
// them, so that the user can act on them.
TEST_F(ListingBoxes, ASaveWithRemarksListsThemAfterSaving)
{
    // A .mat document, where a name with a space is saved, but with a remark.
    const QString path = writeDataFile(QStringLiteral("doc.mat"), {QStringLiteral("D /d0 dims=1 data=1"),
                                                                     QStringLiteral("D /d1 dims=1 data=2")});
    loadAndWait(window, path);
    comment(window, QStringLiteral("/d0"));
    Dataset *dataset = document(window)->findDataset(QStringLiteral("/d1"));
    ASSERT_NE(dataset, nullptr);
    dataset->name = QStringLiteral("volt age");
    // The saved file is loaded again behind the box, which is answered once the window is back.
    dialogs.holdWhile = [this] { return !window.isEnabled(); };
    dialogs.queue(QStringLiteral("OK"));
    action(window, "actionSave")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    const OpenedDialog &box = dialogs.opened[0];
    EXPECT_EQ(box.title, QStringLiteral("Warning"));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("The following problem(s) occurred while saving %1:").arg(path)))
        << box.text.toStdString();
    EXPECT_TRUE(box.detailedText.startsWith(QStringLiteral("/volt age was saved under a name")))
        << box.detailedText.toStdString();
    // The save succeeded despite the remark, so the document is clean.
    EXPECT_FALSE(window.isWindowModified());
}

} // namespace
