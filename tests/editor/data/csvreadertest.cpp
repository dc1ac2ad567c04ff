/*
 * Runs CsvReader on files written to a temporary folder and checks the tree it builds. The root is
 * named after the file and holds one Float64 dataset per header column; the first column is a
 * scale that the others link. Table cases pin down how names are trimmed and decoded and how
 * short, long, blank and quoted lines fill the columns. Loss cases compare the reader's messages,
 * and the part of them a save would lose, word for word. A large file and a missing file cover
 * size and failure.
 */
#include "caselabel.h"
#include "csvreader.h"
#include "dataset.h"
#include "file.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Column
{
    QString name;
    QVector<double> values;
};

struct CsvCase
{
    std::string label;
    QByteArray contents;
    QVector<Column> columns;
};

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // A short write counts as failure, so no case runs on a truncated file.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

class CsvReaderTest : public testing::TestWithParam<CsvCase>
{
};

TEST_P(CsvReaderTest, ReadsColumnsWithTheFirstAsScale)
{
    const CsvCase &row = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("table.csv"));
    ASSERT_TRUE(writeFile(path, row.contents));
    CsvReader reader(path);
    ASSERT_TRUE(reader.read());
    // The test takes the reader's root into a unique_ptr so it is deleted when the test ends.
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(root->name, QStringLiteral("table.csv"));

    // The tree sorts its children by name; compare in header order by position.
    QVector<Dataset *> read;
    for (const Column &column : row.columns) {
        // Matching by name while skipping datasets already matched gives repeated names, such as
        // the two "a" columns, distinct datasets in header order.
        Dataset *match = nullptr;
        for (Dataset *dataset : root->datasets()) {
            if (dataset->name == column.name && !read.contains(dataset)) {
                match = dataset;
                break;
            }
        }
        ASSERT_NE(match, nullptr) << column.name.toStdString();
        read << match;
    }
    // Once every expected column has been found, an equal child count rules out extra datasets.
    ASSERT_EQ(root->childCount(), row.columns.size());
    for (int i = 0; i < read.size(); ++i) {
        const Dataset *dataset = read[i];
        QVector<double> values;
        for (int v = 0; v < dataset->count; ++v)
            values << dataset->value(v);
        EXPECT_EQ(dataset->type, Dataset::Float64);
        EXPECT_EQ(dataset->dims, QVector<int>{row.columns[i].values.size()});
        EXPECT_EQ(values, row.columns[i].values) << row.columns[i].name.toStdString();
        // Only the first column is a scale, and every other column links it in its one dimension.
        // scales.value(0) gives nullptr for the first column whether its entry is empty or
        // missing.
        EXPECT_EQ(dataset->isScale, i == 0);
        EXPECT_EQ(dataset->scales.value(0), i == 0 ? nullptr : read[0]);
    }
}

// Names are trimmed of spaces and lose one pair of enclosing quotes. A lone or unmatched quote
// stays, and a comma between quotes still splits the header. A blank line is one empty field, so
// the first column gets a 0 and the others fall short. An empty file yields one unnamed, empty
// column. Each name is read as UTF-8 or else as Latin-1 on its own, and a zero byte ends it.
INSTANTIATE_TEST_SUITE_P(
    Tables, CsvReaderTest,
    testing::Values(
        CsvCase{"QuotedAndSpacedNames", " t , \"x\" ,y\n0,1,2\n1,3,4\n", {{"t", {0, 1}}, {"x", {1, 3}}, {"y", {2, 4}}}},
        CsvCase{"ShortLineMakesShortColumns", "t,x,y\n0,1,2\n1,3,4\n2,5\n",
                {{"t", {0, 1, 2}}, {"x", {1, 3, 5}}, {"y", {2, 4}}}},
        CsvCase{"LongLineDropsExtraFields", "t,x\n0,1,2,3\n", {{"t", {0}}, {"x", {1}}}},
        CsvCase{"NonNumbersCountAsZero", "t,x,y\nabc,,\"7\"\n", {{"t", {0}}, {"x", {0}}, {"y", {0}}}},
        CsvCase{"BlankLineAddsZeroToFirstColumn", "t,x\n1,2\n\n3,4\n", {{"t", {1, 0, 3}}, {"x", {2, 4}}}},
        CsvCase{"WindowsLineEnds", "t,x\r\n0,1.5\r\n1,-2e3\r\n", {{"t", {0, 1}}, {"x", {1.5, -2000}}}},
        CsvCase{"NoTrailingNewline", "t,x\n0,1\n1,2", {{"t", {0, 1}}, {"x", {1, 2}}}},
        CsvCase{"HeaderOnly", "t,x\n", {{"t", {}}, {"x", {}}}},
        CsvCase{"EmptyFile", "", {{"", {}}}},
        CsvCase{"RepeatedNames", "t,a,a\n0,1,2\n", {{"t", {0}}, {"a", {1}}, {"a", {2}}}},
        CsvCase{"CommaInsideQuotesSplits", "t,\"a,b\"\n0,1,2\n", {{"t", {0}}, {"\"a", {1}}, {"b\"", {2}}}},
        CsvCase{"LoneQuoteStays", "t,\"\n0,1\n", {{"t", {0}}, {"\"", {1}}}},
        CsvCase{"Utf8Names", "t,\xc3\xa9t\xc3\xa9\n0,1\n", {{"t", {0}}, {QStringLiteral("\u00e9t\u00e9"), {1}}}},
        CsvCase{"Latin1Names", "t,caf\xe9,\"\xb5m\"\n0,1,2\n",
                {{"t", {0}}, {QStringLiteral("caf\u00e9"), {1}}, {QStringLiteral("\u00b5m"), {2}}}},
        CsvCase{"NulEndsAName", QByteArray("t,a\0b\n0,1\n", 10), {{"t", {0}}, {"a", {1}}}},
        CsvCase{"Utf8AndLatin1NamesSideBySide", "\xc3\xa9,\xe9\n0,1\n",
                {{QStringLiteral("\u00e9"), {0}}, {QStringLiteral("\u00e9"), {1}}}}),
    CaseLabel());

// messages holds every report of the load; itemsLostOnSave holds those that also apply to saving
// over the file.
struct CsvLossCase
{
    std::string label;
    QByteArray contents;
    QStringList messages;
    QStringList itemsLostOnSave;
};

class CsvReaderLossTest : public testing::TestWithParam<CsvLossCase>
{
};

// The load names every line and field that did not land where the file put
// it; those a save over the file would lose are listed for the save too.
TEST_P(CsvReaderLossTest, NamesTheFieldsTheTreeDoesNotHoldAsWritten)
{
    const CsvLossCase &row = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("table.csv"));
    ASSERT_TRUE(writeFile(path, row.contents));
    CsvReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(reader.messages, row.messages);
    EXPECT_EQ(reader.itemsLostOnSave, row.itemsLostOnSave);
}

const QString shortLines = QStringLiteral("%1 line(s) hold fewer fields than the header's %2 columns (line numbers "
                                          "%3); the values below them in the columns they leave short moved up");
const QString longLines = QStringLiteral("%1 line(s) hold more fields than the header's %2 columns (line numbers "
                                         "%3); those fields were left out");
const QString nonNumbers = QStringLiteral("The column '%1' holds %2 field(s) that are no numbers; they were read as 0");
const QString quoteSplit = QStringLiteral(
    "%1 line(s) hold a comma between double quotes (line numbers %2), in the column(s) %3. The format has no "
    "quoting: that comma splits the field, so on those lines every value after it stands under the name of the next "
    "column, and values past the last column were left out. To read them under their own names, remove the commas "
    "between quotes, or the quoted texts, and load the file again.");

INSTANTIATE_TEST_SUITE_P(
    Tables, CsvReaderLossTest,
    testing::Values(
        CsvLossCase{"EveryFieldANumber", "t,x\r\n0,1.5\r\n1,-2e3\r\n", {}, {}},
        CsvLossCase{"ShortAndLongLine", "a,b\n1,2\n3\n4,5,6\n",
                    {shortLines.arg(1).arg(2).arg("3"), longLines.arg(1).arg(2).arg("4")},
                    {longLines.arg(1).arg(2).arg("4")}},
        CsvLossCase{"ShortLinesLoseNothingOnSave", "t,x,y\n0,1,2\n2,5\n", {shortLines.arg(1).arg(3).arg("3")}, {}},
        CsvLossCase{"NonNumbersPerColumn", "t,x,y\nabc,,\"7\"\n1,2,x\n\n",
                    {shortLines.arg(1).arg(3).arg("4"), nonNumbers.arg("t").arg(2), nonNumbers.arg("x").arg(1),
                     nonNumbers.arg("y").arg(2)},
                    {nonNumbers.arg("t").arg(2), nonNumbers.arg("x").arg(1), nonNumbers.arg("y").arg(2)}},
        CsvLossCase{"FieldsBeyondTheHeader", "t,x\n0,1,2,3\n1,2\n2,3,4\n", {longLines.arg(2).arg(2).arg("2, 4")},
                    {longLines.arg(2).arg(2).arg("2, 4")}},
        CsvLossCase{"FirstFiveLinesNamed", "t,x\n0\n1\n2,3\n4\n5\n6\n7\n",
                    {shortLines.arg(6).arg(2).arg(QStringLiteral("2, 3, 5, 6, 7, \u2026"))}, {}},
        CsvLossCase{"BlankLineInOneColumn", "t\n1\n\n2\n", {nonNumbers.arg("t").arg(1)}, {nonNumbers.arg("t").arg(1)}},
        // pandas quotes a text that holds a comma; the 1960 value of line 2 lands under 1961.
        CsvLossCase{"QuotedCommaMovesTheValuesAfterIt", "name,code,1960,1961\n\"Bahamas, The\",BHS,1,2\nAruba,ABW,3,4\n",
                    {quoteSplit.arg(1).arg("2").arg("'name'"), nonNumbers.arg("name").arg(2),
                     nonNumbers.arg("code").arg(2), nonNumbers.arg("1960").arg(1)},
                    {quoteSplit.arg(1).arg("2").arg("'name'"), nonNumbers.arg("name").arg(2),
                     nonNumbers.arg("code").arg(2), nonNumbers.arg("1960").arg(1)}},
        // Split lines are named as such, not as longer or shorter than the header.
        CsvLossCase{"QuotedCommasInTwoColumnsAmongRaggedLines",
                    "t,a,b\n0,\"1,5\",2\n1,2,3,4\n2,3,\"x,y,z\"\n3,\"4\",\"5\"\n4\n",
                    {quoteSplit.arg(2).arg("2, 4").arg("'a', 'b'"), shortLines.arg(1).arg(3).arg("6"),
                     longLines.arg(1).arg(3).arg("3"), nonNumbers.arg("a").arg(2), nonNumbers.arg("b").arg(3)},
                    {quoteSplit.arg(2).arg("2, 4").arg("'a', 'b'"), longLines.arg(1).arg(3).arg("3"),
                     nonNumbers.arg("a").arg(2), nonNumbers.arg("b").arg(3)}},
        // A quote that never closes, or a comma in quotes past the last column, splits nothing the columns hold.
        CsvLossCase{"UnclosedQuoteOrQuotesPastTheColumns", "t,x\n\"0,1\n0,1,\"a,b\"\n",
                    {longLines.arg(1).arg(2).arg("3"), nonNumbers.arg("t").arg(1)},
                    {longLines.arg(1).arg(2).arg("3"), nonNumbers.arg("t").arg(1)}}),
    CaseLabel());

// Lines of several megabytes' worth of file, one of them longer than any
// buffer a reader would keep for a line, and no newline at the end.
TEST(CsvReaderLargeTest, ReadsEveryLineOfALargeFile)
{
    // There are 200000 rows, with "\r\n" after odd rows and "\n" after even ones. Row 123457 gains
    // 1.5 million extra ",9" fields, about 3 MB on one line, and the last row has no line end.
    const int rows = 200000;
    const int longRow = 123457;
    QByteArray contents = "t,x,y\n";
    for (int r = 0; r < rows; ++r) {
        contents += QByteArray::number(r) + ',' + QByteArray::number(r) + ".5,-" + QByteArray::number(r);
        if (r == longRow) {
            for (int extra = 0; extra < 1500000; ++extra)
                contents += ",9";
        }
        if (r + 1 < rows)
            contents += r % 2 ? "\r\n" : "\n";
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();

    CsvReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    const Dataset *t = root->findDataset(QStringLiteral("/t"));
    const Dataset *x = root->findDataset(QStringLiteral("/x"));
    const Dataset *y = root->findDataset(QStringLiteral("/y"));
    ASSERT_TRUE(t && x && y);
    ASSERT_EQ(t->count, rows);
    ASSERT_EQ(x->count, rows);
    ASSERT_EQ(y->count, rows);
    int wrong = 0;
    // Counting mismatches rather than asserting per row keeps one fault from printing 200000
    // failures. The value r + 0.5 is exact in a double, so plain equality holds.
    for (int r = 0; r < rows; ++r)
        wrong += t->value(r) != r || x->value(r) != r + 0.5 || y->value(r) != -r;
    EXPECT_EQ(wrong, 0);
    // Values 0 to 199999, rising by one, give a maximum of rows - 1 and a monotonic first column.
    EXPECT_EQ(t->maximum, rows - 1);
    EXPECT_TRUE(t->monotonic);
}

TEST(CsvReaderFailureTest, MissingFileGivesNoTreeAndSaysWhy)
{
    QTemporaryDir folder;
    // The folder exists but the file is never written, so opening it fails.
    CsvReader reader(folder.filePath(QStringLiteral("missing.csv")));
    EXPECT_FALSE(reader.read());
    EXPECT_EQ(reader.root, nullptr);
    EXPECT_FALSE(reader.errorString.isEmpty());
}

} // namespace
