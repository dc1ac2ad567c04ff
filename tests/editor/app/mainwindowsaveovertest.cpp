/*
 * Drives a MainWindow through the fixture's scripted dialogs to check what a save over the loaded
 * file does. Helpers write the source files with HDF5, matio or raw bytes. Each test then loads
 * one, and showEditedDocument comments on /d so the window is modified. The test queues dialog
 * answers before it triggers Save, Save As or close, and compares the file's bytes with those read
 * before the save. The parameter tables pair each file kind with the item count and one line that
 * the Replace file? question must report. dialogs.opened records each dialog in the order it
 * opened, and the tests expect dialogs.unanswered to be 0 at the end.
 */
#include "caselabel.h"
#include "dataset.h"
#include "file.h"
#include "matformsfile.h"
#include "resultfilewriter.h"
#include "statefoldersetting.h"
#include "windowfixture.h"

#include "qtprinters.h"

#include <QAction>
#include <QFile>
#include <QVector>

#include <hdf5.h>
#include <matio.h>

#include <unistd.h>

#include <cstring>
#include <functional>

// Saving over the file a document came from: a format that no writer keeps
// goes to Save As, and a file that the document does not hold as it is stored
// is replaced only after a question.
namespace {

// Two columns t and d of two rows; the tests compare the .csv file with these exact bytes to show
// that no save wrote to it.
const QByteArray csvText = "t,d\n0,1\n1,3\n";

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one; the tests use isEmpty on it to tell that a save wrote nothing.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only when the whole array was written; WriteOnly truncates an existing file first, so
// the bytes replace the old content rather than overlay it.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A VRX file whose root carries a number as an attribute, which the tree can
// only hold as text.
QString writeVrxWithNumericAttribute(const QString &path)
{
    // H5F_ACC_TRUNC replaces any file already at path; the dataset d of two doubles gives the
    // editor the /d that showEditedDocument comments on.
    const hid_t file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    const hsize_t dims[1] = {2};
    const double values[2] = {1, 2};
    const hid_t space = H5Screate_simple(1, dims, nullptr);
    const hid_t dataset = H5Dcreate2(file, "d", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values), 0);
    H5Dclose(dataset);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    // A native int scalar on the root group; the matching row expects the load and the question to
    // report it as read as empty text.
    const int number = 7;
    const hid_t attribute = H5Acreate2(file, "count", H5T_NATIVE_INT, scalar, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(H5Awrite(attribute, H5T_NATIVE_INT, &number), 0);
    H5Aclose(attribute);
    H5Sclose(scalar);
    H5Sclose(space);
    H5Fclose(file);
    return path;
}

void writeTextAttribute(hid_t location, const char *name, const char *text)
{
    // A fixed-length C string type whose size counts the terminating NUL, so "kg" takes 3 bytes
    // and "MYCLASS" 8.
    const hid_t type = H5Tcopy(H5T_C_S1);
    EXPECT_GE(H5Tset_size(type, std::strlen(text) + 1), 0);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(location, name, type, scalar, H5P_DEFAULT, H5P_DEFAULT);
    EXPECT_GE(H5Awrite(attribute, type, text), 0);
    H5Aclose(attribute);
    H5Sclose(scalar);
    H5Tclose(type);
}

// A VRX file of another writer whose group carries a unit and a class, which
// the tree keeps for datasets only.
QString writeVrxWithGroupUnitAndClass(const QString &path)
{
    // Starts from the numeric-attribute file and deletes its count attribute, so only the two
    // group attributes remain to be dropped, which the row counts as 2 items.
    writeVrxWithNumericAttribute(path);
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    EXPECT_GE(H5Adelete(file, "count"), 0);
    const hid_t group = H5Gcreate2(file, "g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    writeTextAttribute(group, "UNIT", "kg");
    writeTextAttribute(group, "CLASS", "MYCLASS");
    H5Gclose(group);
    H5Fclose(file);
    return path;
}

// A MAT 5 file of a double column `d` and an int64 column `n`, which the tree has no type for.
QString writeMatWithInt64(const QString &path)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    EXPECT_NE(file, nullptr);
    size_t dims[2] = {2, 1};
    double doubles[2] = {1, 2};
    // qint64 matches the 8-byte element that MAT_T_INT64 declares.
    qint64 wide[2] = {3, 4};
    for (matvar_t *variable : {Mat_VarCreate("d", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, doubles, 0),
                               Mat_VarCreate("n", MAT_C_INT64, MAT_T_INT64, 2, dims, wide, 0)}) {
        // Mat_VarFree follows each write inside the loop, so every created variable is freed even
        // when a write fails.
        EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE), 0);
        Mat_VarFree(variable);
    }
    Mat_Close(file);
    return path;
}

// A MAT 5 file of the compressed variables d, b and c whose zlib header of b
// has one bit flipped.
QString writeMatWithDamagedStream(const QString &path)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    EXPECT_NE(file, nullptr);
    size_t dims[2] = {2, 1};
    double values[2] = {1, 2};
    for (const char *name : {"d", "b", "c"}) {
        matvar_t *variable = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values, 0);
        EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_ZLIB), 0);
        Mat_VarFree(variable);
    }
    Mat_Close(file);
    QByteArray bytes = contentOf(path);
    // A MAT 5 file starts with a 128-byte header, and each variable is an element whose 8-byte tag
    // holds its type and then its byte count, so d's compressed length is read from offset 128 +
    // 4.
    quint32 firstLength = 0;
    std::memcpy(&firstLength, bytes.constData() + 128 + 4, sizeof firstLength);
    // b's element begins after the header, d's tag and d's data; its own 8-byte tag is skipped to
    // reach the first zlib byte. For a first length of 60 that is 128 + 8 + 60 + 8 = 204.
    const int streamOfB = 128 + 8 + int(firstLength) + 8;
    // XOR with 0x01 flips the lowest bit of the first byte of b's zlib header; d and c are left
    // untouched, and the row expects one reported item.
    bytes[streamOfB] = char(bytes[streamOfB] ^ 0x01);
    EXPECT_TRUE(writeBytes(path, bytes));
    return path;
}

// Writes through the program's own result writer a time channel and a channel d; the matching row
// expects four items, one of which mentions /d, and no warning at load.
QString writeRunResult(const QString &path)
{
    ResultContent content;
    content.variables = {{QStringLiteral("time"), QStringLiteral("Time [s]"), 0, 1},
                         {QStringLiteral("d"), QStringLiteral("Speed [m/s]"), 2, 2}};
    content.start = {0};
    content.end = {0};
    content.series = {{0, 1}, {5, 6}};
    writeResultFile(path, content);
    return path;
}

// One row per file kind whose load keeps less than the file holds. label names the case through
// CaseLabel, name is the file name inside the test folder, and write creates the file there and
// returns its path.
struct LossyFileCase
{
    std::string label;
    QString name;
    std::function<QString(const QString &path)> write;
    // What the question counts and one entry its details list.
    int items;
    QString listed;
    // The read reports its own problems at load.
    bool loadWarns;
};

// result_file is the only row with loadWarns false, so no OK is queued for it and its listed text
// is checked only in the question.
const LossyFileCase lossyFiles[] = {
    {"vrx_attribute_read_as_empty_text", QStringLiteral("numbers.vrx"), writeVrxWithNumericAttribute, 1,
     QStringLiteral("The attribute count of / holds no text; it was read as empty"), true},
    {"vrx_group_unit_and_class_left_out", QStringLiteral("group.vrx"), writeVrxWithGroupUnitAndClass, 2,
     QStringLiteral("The attribute CLASS of the group /g was left out"), true},
    {"mat_variable_left_out", QStringLiteral("wide.mat"), writeMatWithInt64, 1,
     QStringLiteral("Cannot load 'n' (int64 arrays are not supported)"), true},
    {"result_file", QStringLiteral("run.mat"), writeRunResult, 4, QStringLiteral("/d (a save keeps its values"), false},
    {"mat_compressed_variable_damaged", QStringLiteral("damaged.mat"), writeMatWithDamagedStream, 1,
     QStringLiteral(" (its compressed data are damaged)"), true},
};

class SaveOver : public WindowFixture
{
protected:
    // Keeps the first dialog of the load in loadWarning and then clears the record, so each test
    // counts only the dialogs its own actions open. When loadWarns is set, an OK is queued first
    // to answer the load's warning. Without a warning, value(0) gives a default OpenedDialog whose
    // title is empty, which the MAT forms test checks.
    void showEditedDocument(const QString &path, bool loadWarns = false)
    {
        if (loadWarns)
            dialogs.queue(QStringLiteral("OK"));
        window.show();
        loadAndWait(window, path);
        ASSERT_NE(document(window), nullptr);
        comment(window, QStringLiteral("/d"));
        ASSERT_TRUE(window.isWindowModified());
        loadWarning = dialogs.opened.value(0);
        dialogs.opened.clear();
    }

    // Triggers the Save action as a user would; any dialog it opens takes the next queued answer.
    void save() { action(window, "actionSave")->trigger(); }

    MainWindow window;
    OpenedDialog loadWarning;
};

class LossyFile : public SaveOver, public testing::WithParamInterface<LossyFileCase>
{
};

TEST_P(LossyFile, IsReplacedOnlyAfterTheQuestionNamesWhatTheSaveDrops)
{
    const LossyFileCase &row = GetParam();
    const QString path = row.write(folder.filePath(row.name));
    const QByteArray stored = contentOf(path);
    showEditedDocument(path, row.loadWarns);
    if (row.loadWarns) {
        EXPECT_TRUE(loadWarning.detailedText.contains(row.listed)) << loadWarning.detailedText.toStdString();
    }

    // No to the question must leave both the file bytes and the modified flag as they were.
    dialogs.queue(QStringLiteral("No"));
    save();
    ASSERT_EQ(dialogs.opened.size(), 1);
    const OpenedDialog &question = dialogs.opened[0];
    EXPECT_EQ(question.title, QStringLiteral("Replace file?"));
    EXPECT_TRUE(question.text.contains(path)) << question.text.toStdString();
    // The text states the count, as in " 1 item"; the details hold one item per line, so the line
    // count must equal items.
    EXPECT_TRUE(question.text.contains(QStringLiteral(" %1 item").arg(row.items))) << question.text.toStdString();
    EXPECT_EQ(question.detailedText.count(QLatin1Char('\n')) + 1, row.items) << question.detailedText.toStdString();
    EXPECT_TRUE(question.detailedText.contains(row.listed)) << question.detailedText.toStdString();
    EXPECT_EQ(contentOf(path), stored);
    EXPECT_TRUE(window.isWindowModified());

    // Yes writes the file, so its bytes differ from the stored ones and the window is no longer
    // modified.
    dialogs.queue(QStringLiteral("Yes"));
    save();
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[1].title, QStringLiteral("Replace file?"));
    EXPECT_NE(contentOf(path), stored);
    EXPECT_FALSE(window.isWindowModified());

    // The file holds the document now: a further save asks nothing. No event
    // is handled in between, so the window has not reloaded the file yet.
    comment(window, QStringLiteral("/d"), QStringLiteral("again"));
    save();
    // Still two dialogs, so this save opened no new question.
    EXPECT_EQ(dialogs.opened.size(), 2);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(dialogs.unanswered, 0);
}

TEST_P(LossyFile, TheYesOfTheClosePromptAsksTooAndNoKeepsTheWindow)
{
    const LossyFileCase &row = GetParam();
    const QString path = row.write(folder.filePath(row.name));
    const QByteArray stored = contentOf(path);
    showEditedDocument(path, row.loadWarns);

    // Yes answers Save Changes?, and the No that follows declines the replacement, so close
    // returns false and the window stays open with the file unchanged.
    dialogs.queue(QStringLiteral("Yes"));
    dialogs.queue(QStringLiteral("No"));
    EXPECT_FALSE(window.close());
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Save Changes?"));
    EXPECT_EQ(dialogs.opened[1].title, QStringLiteral("Replace file?"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(contentOf(path), stored);
}

TEST_P(LossyFile, SavingUnderAnotherNameDoesNotAsk)
{
    const LossyFileCase &row = GetParam();
    const QString path = row.write(folder.filePath(row.name));
    const QByteArray stored = contentOf(path);
    showEditedDocument(path, row.loadWarns);

    // Save As to a new name opens only the file dialog; the question concerns only replacing the
    // file the document was read from.
    const QString other = folder.filePath(QStringLiteral("other-") + row.name);
    dialogs.queue(other);
    action(window, "actionSaveAs")->trigger();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Save File"));
    EXPECT_FALSE(contentOf(other).isEmpty());
    EXPECT_EQ(contentOf(path), stored);
    EXPECT_FALSE(window.isWindowModified());
}

// CaseLabel names each instance after the row's label.
INSTANTIATE_TEST_SUITE_P(Files, LossyFile, testing::ValuesIn(lossyFiles), CaseLabel());

// version is the matio file type that writeMatFormsFile is given for the source file.
struct MatFormCase
{
    std::string label;
    int version;
    // Lines the question lists, among others.
    QStringList listed;
};

class MatFormsChangedBySave : public SaveOver, public testing::WithParamInterface<MatFormCase>
{
};

// A save writes MAT 5 files of double, single and int32 arrays: it asks
// before it changes a file's version, a variable's class or the type its
// values are stored in, and it writes what the question said.
TEST_P(MatFormsChangedBySave, OnlyAfterTheQuestionNamesEachChange)
{
    const MatFormCase &row = GetParam();
    const QString path = folder.filePath(QStringLiteral("forms.mat"));
    ASSERT_TRUE(writeMatFormsFile(path, row.version));
    const QByteArray stored = contentOf(path);
    showEditedDocument(path);
    // A file of these forms loads without warning, so the kept load dialog has an empty title.
    EXPECT_TRUE(loadWarning.title.isEmpty()) << loadWarning.text.toStdString();

    dialogs.queue(QStringLiteral("No"));
    save();
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Replace file?"));
    // The details are split at newlines and each listed line must match one of them in full; other
    // lines may appear as well.
    const QStringList details = dialogs.opened[0].detailedText.split(QLatin1Char('\n'));
    for (const QString &line : row.listed)
        EXPECT_TRUE(details.contains(line)) << line.toStdString() << " is not in\n" << details.join('\n').toStdString();
    EXPECT_EQ(contentOf(path), stored);

    dialogs.queue(QStringLiteral("Yes"));
    save();
    EXPECT_FALSE(window.isWindowModified());
    mat_t *file = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    ASSERT_NE(file, nullptr);
    // Whatever version the source had, the file read back is MAT 5.
    EXPECT_EQ(Mat_GetVersion(file), MAT_FT_MAT5);
    // A MAT 5 file read back holds each variable in the class the question named.
    matvar_t *d = Mat_VarReadInfo(file, "d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->class_type, MAT_C_DOUBLE);
    Mat_VarFree(d);
    // The if accepts a file without i16; when the variable is present it must now be int32, as the
    // question said.
    if (matvar_t *i16 = Mat_VarReadInfo(file, "i16")) {
        EXPECT_EQ(i16->class_type, MAT_C_INT32);
        Mat_VarFree(i16);
    }
    Mat_Close(file);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, MatFormsChangedBySave,
    testing::Values(
        MatFormCase{"mat5", MAT_FT_MAT5,
                    {QStringLiteral("i16 holds int16 values; a save stores them as int32"),
                     QStringLiteral("u8 holds uint8 values; a save stores them as int32"),
                     QStringLiteral("flags holds logical values; a save stores them as int32"),
                     QStringLiteral("dU8 holds double values stored as uint8; a save stores them as double")}},
        MatFormCase{"mat4", MAT_FT_MAT4,
                    {QStringLiteral("The file is a MAT 4 file; a save writes it as a MAT 5 file"),
                     QStringLiteral("dI16 holds double values stored as int16; a save stores them as double"),
                     QStringLiteral("dU8 holds double values stored as uint8; a save stores them as double")}},
        MatFormCase{"mat73", MAT_FT_MAT73,
                    {QStringLiteral("The file is a MAT 7.3 file; a save writes it as a MAT 5 file"),
                     QStringLiteral("i16 holds int16 values; a save stores them as int32")}}),
    CaseLabel());

// A MAT 7.3 file cut to two thirds of its length, which HDF5 does not open.
QString writeCutMat73(const QString &path)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT73);
    EXPECT_NE(file, nullptr);
    size_t dims[2] = {50, 40};
    // 2000 values fill the 50 by 40 array, from 0 in steps of 0.5 up to 999.5.
    QVector<double> values(2000);
    for (int i = 0; i < values.size(); ++i)
        values[i] = i * 0.5;
    matvar_t *variable = Mat_VarCreate("d", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values.data(), 0);
    EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(variable);
    Mat_Close(file);
    // Cuts the file to two thirds of its written size; a file of 30000 bytes would become 20000.
    EXPECT_TRUE(QFile::resize(path, QFile(path).size() * 2 / 3));
    return path;
}

// The document of a file read in no part is empty: saved over the file
// without a question, it would leave a nearly empty MAT 5 file in its place.
TEST_F(SaveOver, CutMat73FileSaysWhyAndIsReplacedOnlyAfterTheQuestion)
{
    const QString path = writeCutMat73(folder.filePath(QStringLiteral("cut.mat")));
    const QByteArray stored = contentOf(path);
    // OK answers the Warning that the load of the cut file opens.
    dialogs.queue(QStringLiteral("OK"));
    window.show();
    loadAndWait(window, path);
    ASSERT_NE(document(window), nullptr);
    ASSERT_EQ(dialogs.opened.size(), 1);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Warning"));
    const QString why = QStringLiteral("The file could not be read whole: truncated file: eof = ");
    EXPECT_TRUE(dialogs.opened[0].detailedText.contains(why)) << dialogs.opened[0].detailedText.toStdString();

    dialogs.queue(QStringLiteral("No"));
    save();
    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[1].title, QStringLiteral("Replace file?"));
    // The reason given at load appears again in the question's details, so the user sees why the
    // save would lose data.
    EXPECT_TRUE(dialogs.opened[1].detailedText.contains(why)) << dialogs.opened[1].detailedText.toStdString();
    EXPECT_EQ(contentOf(path), stored);
    EXPECT_EQ(dialogs.unanswered, 0);
}

// A save in place that the file cannot take, here because no copy of its
// old contents can be kept, says why and offers Save As, which saves the
// document under the name chosen and leaves the file alone.
TEST_F(SaveOver, ASaveInPlaceThatIsRefusedOffersSaveAs)
{
    const QString path = writeDataFile(QStringLiteral("linked.vrx"), {"D /d dims=2 data=1,2"});
    // The file gets a second name through a hard link; together with a state folder that cannot be
    // made, the test expects the save in place to be refused.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(),
                     QFile::encodeName(folder.filePath(QStringLiteral("other.vrx"))).constData()),
              0);
    const QByteArray stored = contentOf(path);
    // The state folder would have to be made below a plain file.
    ASSERT_TRUE(writeBytes(folder.filePath(QStringLiteral("plain")), "x"));
    // Points the state folder setting at plain/state; because plain is a file, that folder cannot
    // be created.
    const StateFolderSetting state(folder.filePath(QStringLiteral("plain/state")));
    showEditedDocument(path);
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.vrx"));

    // Save As... answers the Cannot save file message; elsewhere answers the file dialog that
    // follows.
    dialogs.queue(QStringLiteral("Save As..."));
    dialogs.queue(elsewhere);
    save();

    ASSERT_EQ(dialogs.opened.size(), 2);
    EXPECT_EQ(dialogs.opened[0].title, QStringLiteral("Cannot save file"));
    EXPECT_TRUE(dialogs.opened[0].text.contains(path)) << dialogs.opened[0].text.toStdString();
    EXPECT_EQ(dialogs.opened[1].title, QStringLiteral("Save File"));
    EXPECT_TRUE(contentOf(path) == stored);
    // The document now belongs to the name chosen in Save As.
    EXPECT_EQ(document(window)->filePath, elsewhere);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_FALSE(contentOf(elsewhere).isEmpty());
}

struct CompleteFileCase
{
    std::string label;
    QString name;
};

class CompleteFile : public SaveOver, public testing::WithParamInterface<CompleteFileCase>
{
};

TEST_P(CompleteFile, IsSavedWithoutAQuestion)
{
    // A file holding /d of two values and the attribute note; the rows expect both suffixes to
    // save over themselves without any dialog.
    const QString path = writeDataFile(GetParam().name, {"D /d dims=2 data=1,2", "A /note v=text"});
    const QByteArray stored = contentOf(path);
    showEditedDocument(path);
    // A MAT file keeps no comments: an edit of a value shows the write.
    document(window)->findDataset(QStringLiteral("/d"))->setValue(0, 9);

    save();
    EXPECT_TRUE(dialogs.opened.isEmpty()) << dialogs.opened.value(0).title.toStdString();
    EXPECT_NE(contentOf(path), stored);
    EXPECT_FALSE(window.isWindowModified());
}

INSTANTIATE_TEST_SUITE_P(Files, CompleteFile,
                         testing::Values(CompleteFileCase{"vrx", QStringLiteral("complete.vrx")},
                                         CompleteFileCase{"mat", QStringLiteral("complete.mat")}),
                         CaseLabel());

// fromClosePrompt picks whether the save starts from the Save action or from Yes in the close
// prompt.
struct CsvSaveCase
{
    std::string label;
    bool fromClosePrompt;
};

class CsvDocument : public SaveOver, public testing::WithParamInterface<CsvSaveCase>
{
protected:
    // Starts a save the way the row says; the Save As dialog that follows is cancelled.
    void startSaveAndCancelTheDialog()
    {
        if (GetParam().fromClosePrompt) {
            dialogs.queue(QStringLiteral("Yes"));
            // An empty answer cancels the file dialog, so close returns false and the window stays
            // visible.
            dialogs.queue(QString());
            EXPECT_FALSE(window.close());
            EXPECT_TRUE(window.isVisible());
            return;
        }
        dialogs.queue(QString());
        save();
    }
};

TEST_P(CsvDocument, SaveGoesToSaveAsWithTheVrxNameAndLeavesTheTextAlone)
{
    const QString path = folder.filePath(QStringLiteral("table.csv"));
    ASSERT_TRUE(writeBytes(path, csvText));
    showEditedDocument(path);

    startSaveAndCancelTheDialog();
    ASSERT_FALSE(dialogs.opened.isEmpty());
    const OpenedDialog &dialog = dialogs.opened.last();
    EXPECT_EQ(dialog.title, QStringLiteral("Save File"));
    const QString proposed = folder.filePath(QStringLiteral("table.vrx"));
    // The proposed name keeps the folder and base name and replaces the .csv suffix with .vrx.
    EXPECT_EQ(dialog.proposedFile, proposed);
    EXPECT_EQ(contentOf(path), csvText);
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(dialogs.unanswered, 0);

    dialogs.queue(proposed);
    save();
    EXPECT_EQ(contentOf(path), csvText);
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(document(window)->filePath, proposed);
    // VRX files are written with HDF5, as the helpers above do, so the new file starts with the
    // HDF5 signature while the .csv keeps its text.
    EXPECT_TRUE(contentOf(proposed).startsWith("\x89HDF"));
}

TEST_P(CsvDocument, ChoosingTheReadFileAgainSaysWhyAndAsksAgain)
{
    const QString path = folder.filePath(QStringLiteral("table.csv"));
    ASSERT_TRUE(writeBytes(path, csvText));
    showEditedDocument(path);
    const QString proposed = folder.filePath(QStringLiteral("table.vrx"));
    const bool fromClosePrompt = GetParam().fromClosePrompt;
    // Yes to Save Changes? leads to the same file dialog that the Save action opens.
    if (fromClosePrompt)
        dialogs.queue(QStringLiteral("Yes"));
    // Choosing the .csv that was read is refused; OK dismisses Cannot save file, and the proposed
    // name answers the second file dialog.
    dialogs.queue(path);
    // The file dialog's own question, as the name exists.
    dialogs.queue(QStringLiteral("Yes"));
    dialogs.queue(QStringLiteral("OK"));
    dialogs.queue(proposed);
    if (fromClosePrompt) {
        // close succeeds because the second choice saved the document.
        EXPECT_TRUE(window.close());
    } else {
        save();
    }

    // Dropping the close prompt leaves the same four dialogs for both rows: the file dialog, its
    // overwrite question (not checked here), the refusal and the file dialog again.
    const QList<OpenedDialog> seen = dialogs.opened.mid(fromClosePrompt ? 1 : 0);
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].title, QStringLiteral("Save File"));
    EXPECT_EQ(seen[2].title, QStringLiteral("Cannot save file"));
    EXPECT_TRUE(seen[2].text.contains(path)) << seen[2].text.toStdString();
    EXPECT_EQ(seen[3].title, QStringLiteral("Save File"));
    EXPECT_EQ(seen[3].proposedFile, proposed);
    EXPECT_EQ(contentOf(path), csvText);
    EXPECT_TRUE(contentOf(proposed).startsWith("\x89HDF"));
    EXPECT_FALSE(window.isWindowModified());
    EXPECT_EQ(dialogs.unanswered, 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, CsvDocument,
                         testing::Values(CsvSaveCase{"save_action", false}, CsvSaveCase{"close_prompt_yes", true}),
                         CaseLabel());

} // namespace
