/*
 * Writes crafted MAT 4, MAT 5 and cut MAT 7.3 files to a temporary folder and reads each with
 * MatFileReader. The tests then check which top-level variables come through and which messages
 * the reader gives. Most cases are CraftedCase rows fed to one parameterized test. Each row builds
 * a file from a sound scalar 'first', the damaged variable and often a sound scalar 'z' after it,
 * and lists the names and messages it expects. The zlib helpers make streams that a compressed
 * element should not hold: raw, gzip-wrapped, with a dictionary, broken off, or with a flipped
 * header. Each test takes the tree the reader built and frees it when it returns.
 */
#include "caselabel.h"
#include "file.h"
#include "matbytes.h"
#include "matfilereader.h"
#include "qtprinters.h"
#include "treedump.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <matio.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

// Array class numbers that the builders write as the first word of an array's flags element.
const quint32 mxCell = 1;
const quint32 mxStruct = 2;
const quint32 mxDouble = 6;

// Names come in the order the root holds its children. Some rows expect b before first although
// the file stores first first, so the expected lists follow the reader's order, not the file's.
QStringList childNames(const Object *parent)
{
    QStringList names;
    for (const Object *child : parent->children)
        names << child->name;
    return names;
}

// One file to read. bytes is its whole content, names holds the expected top-level names in the
// reader's order, and messages holds the expected messages in full and in order.
struct CraftedCase
{
    std::string label;
    QByteArray bytes;
    QStringList names;
    QStringList messages;
};

// Headers whose sizes pass the file's end, or that ask for more values than
// the file holds: the reader leaves the variable out with a message, never
// asks matio to allocate what the header says, and keeps what came before.
class MatCraftedFileTest : public testing::TestWithParam<CraftedCase>
{
};

TEST_P(MatCraftedFileTest, LeavesOutWhatTheFileCannotHold)
{
    const CraftedCase &row = GetParam();
    // The folder and the file in it are removed when the test returns.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("crafted.mat"));
    ASSERT_TRUE(writeSparse(path, row.bytes, row.bytes.size()));

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    // The test owns the tree the reader built and frees it on any return after this point.
    std::unique_ptr<File> root(reader.root);
    const QStringList names = childNames(root.get());
    EXPECT_EQ(names, row.names);
    // The whole list is compared, so a missing or an extra message fails the row as much as a
    // changed one.
    EXPECT_EQ(reader.messages, row.messages);
}

// %1 is the byte at which the variable starts. That is 0 for a first MAT 4 variable, since MAT 4
// has no file header, or the size of what comes before it, such as mat5First.size().
const QString unreadableAt = QStringLiteral(
    "Cannot load the variable at byte %1 or those after it (its header asks for more than the file holds)");
// Used where the variable's name was read before its contents proved too large, as for a struct or
// cell of 10^10 elements.
const QString unreadableNamed
    = QStringLiteral("Cannot load %1 or the variables after it (its header asks for more than the file holds)");
// For a header that fits but whose values run short; the variables after it are still read.
const QString cutShort = QStringLiteral("Cannot load %1 (data cannot be read)");

// 68 bytes whose one header names a variable of 1.8 GB.
QByteArray mat4HugeName()
{
    // The huge length goes into the 4 bytes at offset 16 of this header, giving 1.8e9 bytes of
    // name. Resizing to 68 bytes leaves the file far shorter than that.
    QByteArray bytes = mat4Header("x", 1, 1);
    bytes.replace(16, 4, littleEndian32(1800000000));
    bytes.resize(68);
    return bytes;
}

// The zlib stream of `array`.
QByteArray deflated(const QByteArray &array)
{
    // qCompress puts the inflated length in front of the zlib stream.
    return qCompress(array).mid(4);
}

// A compressed variable that inflates to `array`.
QByteArray compressed(const QByteArray &array)
{
    return mat5Element(15, deflated(array));
}

// A variable placed after mat4First starts at byte mat4First.size(). mat5First already includes
// mat5Header(), so in MAT 5 rows the next variable starts at mat5First.size().
const QByteArray mat4First = mat4Doubles("first", 1, 1, {4});
const QByteArray mat5First = mat5Header() + mat5DoubleScalar("first", 4);

// Takes the variable's name. Where no name is known, the rows expect the byte form instead.
const QString damagedData = QStringLiteral("Cannot load %1 (its compressed data are damaged)");

// 2000 values that deflate poorly: the middle of their stream holds values.
QByteArray noisyArray(const QByteArray &name)
{
    // For i = 1 the value is about 645.2, and for i = 2 about 987.4. The 2000 doubles take 16000
    // bytes, so the stream is long and its middle lies well inside the compressed data.
    QVector<double> values;
    for (int i = 0; i < 2000; ++i)
        values << std::sin(i * 0.7) * 1000 + i;
    // The DamagedCompressedData rows cut this array in two ways. chopped(800) before deflating
    // drops the last 100 doubles, so a sound stream inflates short. chopped(100) after deflating
    // breaks the stream itself. Both give damagedData, as does a second stream after the first.
    // Five zero bytes after an intact stream are accepted, and 'grid' is read. With an empty name
    // the message gives the byte mat5First.size().
    return mat5Array(mxDouble, {1, 2000}, name, mat5Doubles(values));
}

// XOR with 0x5a alters each of 16 bytes starting at the middle index, for example bytes 500 to 515
// of a 1000-byte stream. The 2-byte zlib header and the checksum at the end stay as they were.
QByteArray damagedInTheMiddle(const QByteArray &stream)
{
    QByteArray bytes = stream;
    for (int i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

// Each bad variable comes after 'first', and a MAT 4 file of only the huge header puts it at byte
// 0. Where the header itself asks for more than the file holds, the message says the later
// variables are lost, and 'z' is absent from the names. Where only the values fall short, as with
// one double under extents of 1 x 10^8, 'z' is still read. Inside a compressed element, the
// element's length lets the read pass on, so 'z' is listed.
INSTANTIATE_TEST_SUITE_P(
    Files, MatCraftedFileTest,
    testing::Values(
        CraftedCase{"Mat4NameBeyondTheEnd", mat4HugeName(), {}, {unreadableAt.arg(0)}},
        CraftedCase{"Mat4SecondNameBeyondTheEnd", mat4First + mat4HugeName(), {QStringLiteral("first")},
                    {unreadableAt.arg(mat4First.size())}},
        CraftedCase{"Mat4ValuesCutShort", mat4First + mat4Doubles("short", 1, 1000, {1, 2, 3}), {QStringLiteral("first")}, {cutShort.arg(QStringLiteral("short"))}},
        CraftedCase{"Mat5ExtentsBeyondTheVariable",
                    mat5First + littleEndian32(14) + littleEndian32(32) + mat5Element(6, QByteArray(8, '\0'))
                        + littleEndian32(5) + littleEndian32(0xfffffff0) + QByteArray(64, '\0'), {QStringLiteral("first")}, {unreadableAt.arg(mat5First.size())}},
        CraftedCase{"Mat5NameBeyondTheVariable",
                    mat5First + littleEndian32(14) + littleEndian32(48) + mat5Element(6, QByteArray(8, '\0'))
                        + mat5Element(5, littleEndian32(1) + littleEndian32(1)) + littleEndian32(1)
                        + littleEndian32(0x7ffffff0) + QByteArray(64, '\0'), {QStringLiteral("first")}, {unreadableAt.arg(mat5First.size())}},
        // 10^10 elements of one field each: matio would make a field variable for every one.
        CraftedCase{"Mat5StructOfMoreElementsThanTheFileHolds",
                    mat5First
                        + mat5Array(mxStruct, {100000, 100000}, "s",
                                    mat5FieldNames({"f"}, 8))
                        + mat5DoubleScalar("z", 1), {QStringLiteral("first")}, {unreadableNamed.arg(QStringLiteral("s"))}},
        CraftedCase{"Mat5CellOfMoreElementsThanTheFileHolds",
                    mat5First + mat5Array(mxCell, {100000, 100000}, "c", QByteArray()) + mat5DoubleScalar("z", 1), {QStringLiteral("first")}, {unreadableNamed.arg(QStringLiteral("c"))}},
        // The compressed element's own length can be trusted: it is passed over.
        CraftedCase{"Mat5CompressedExtentsBeyondTheVariable",
                    mat5First
                        + mat5Compressed(deflated(littleEndian32(14) + littleEndian32(40)
                                                  + mat5Element(6, QByteArray(8, '\0')) + littleEndian32(5)
                                                  + littleEndian32(0x7ffffff0) + QByteArray(64, '\0')))
                        + mat5DoubleScalar("z", 1),
                    {QStringLiteral("first"), QStringLiteral("z")},
                    {QStringLiteral("Cannot load the variable at byte %1 (its compressed data are damaged)")
                         .arg(mat5First.size())}},
        CraftedCase{"Mat5CompressedStructOfMoreElementsThanTheFileHolds",
                    mat5First
                        + mat5Compressed(deflated(mat5Array(mxStruct, {100000, 100000}, "s", mat5FieldNames({"f"}, 8))))
                        + mat5DoubleScalar("z", 1),
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedData.arg(QStringLiteral("s"))}},
        CraftedCase{"Mat5FieldExtentsBeyondTheField",
                    mat5First
                        + mat5Array(mxStruct, {1, 1}, "s",
                                    mat5FieldNames({"f"}, 8)
                                        + littleEndian32(14) + littleEndian32(24) + mat5Element(6, QByteArray(8, '\0'))
                                        + littleEndian32(5) + littleEndian32(0xfffffff0)), {QStringLiteral("first")}, {unreadableNamed.arg(QStringLiteral("s"))}},
        // The header fits; the values of 10^8 elements are one: the variable
        // is left out and the next one read.
        CraftedCase{"Mat5FewerValuesThanExtents",
                    mat5First + mat5Array(mxDouble, {1, 100000000}, "v", mat5Doubles({1})) + mat5DoubleScalar("z", 2), {QStringLiteral("first"), QStringLiteral("z")}, {cutShort.arg(QStringLiteral("v"))}},
        CraftedCase{"Mat5StructFieldWithFewerValuesThanExtents",
                    mat5First
                        + mat5Array(mxStruct, {1, 1}, "s",
                                    mat5FieldNames({"f"}, 8)
                                        + mat5Array(mxDouble, {1000, 1000}, QByteArray(), mat5Doubles({1})))
                        + mat5DoubleScalar("z", 2), {QStringLiteral("first"), QStringLiteral("z")}, {cutShort.arg(QStringLiteral("s"))}}),
    CaseLabel());

// matio inflates only as much of a compressed variable as its array asks for
// and reports success whatever it met: a damaged stream gives other values
// without a word. The variable is left out with a message, the next one read.
INSTANTIATE_TEST_SUITE_P(
    DamagedCompressedData, MatCraftedFileTest,
    testing::Values(
        CraftedCase{"DamagedInTheMiddle",
                    mat5First + mat5Compressed(damagedInTheMiddle(deflated(noisyArray("grid")))) + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedData.arg(QStringLiteral("grid"))}},
        CraftedCase{"StreamEndsBeforeItsArray",
                    mat5First + mat5Compressed(deflated(noisyArray("grid").chopped(800))) + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedData.arg(QStringLiteral("grid"))}},
        CraftedCase{"StreamBrokenOff",
                    mat5First + mat5Compressed(deflated(noisyArray("grid")).chopped(100)) + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedData.arg(QStringLiteral("grid"))}},
        CraftedCase{"MoreDataAfterTheStream",
                    mat5First + mat5Compressed(deflated(noisyArray("grid")) + deflated("more"))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedData.arg(QStringLiteral("grid"))}},
        // The message says where a variable lies that matio hands over without a name.
        CraftedCase{"DamagedWithoutAName",
                    mat5First + mat5Compressed(damagedInTheMiddle(deflated(noisyArray(QByteArray()))))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")},
                    {QStringLiteral("Cannot load the variable at byte %1 (its compressed data are damaged)")
                         .arg(mat5First.size())}},
        CraftedCase{"WholeStreamPaddedWithZeros",
                    mat5First + mat5Compressed(deflated(noisyArray("grid")) + QByteArray(5, '\0'))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("grid"), QStringLiteral("z")}, {}}),
    CaseLabel());

// A 1 x 1 double named b.
const QByteArray scalarB = mat5Array(mxDouble, {1, 1}, "b", mat5Doubles({2}));

// `data` deflated with zlib's `windowBits` (negative: raw deflate; above 15:
// a gzip wrapper), after `dictionary` where one is given.
QByteArray deflatedWith(const QByteArray &data, int windowBits, const QByteArray &dictionary = QByteArray())
{
    // Zero initialization leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocator.
    z_stream stream{};
    // These are EXPECT rather than ASSERT calls because gtest's ASSERT macros return from the
    // function and fit only functions returning void. windowBits of -15 gives a raw stream without
    // the zlib header or checksum, and 31 gives a gzip wrapper; the rows expect both to be
    // refused.
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.isEmpty()) {
        // The dictionary must be set before the first deflate call. The header then carries the
        // dictionary's id, so inflate stops and asks for that dictionary, as the PresetDictionary
        // row relies on.
        EXPECT_EQ(deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(dictionary.constData()),
                                       uInt(dictionary.size())),
                  Z_OK);
    }
    // deflateBound is the most a single deflate call can write for this input, and 64 spare bytes
    // are added, so the one Z_FINISH call below completes the stream. out is then cut to
    // total_out.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(int(stream.total_out));
    // Frees zlib's internal state; out already holds every byte.
    deflateEnd(&stream);
    return out;
}

QByteArray withFlippedHeader(QByteArray stream)
{
    // Flipping the lowest bit of the first byte changes the header's 16-bit value by 256, which is
    // no multiple of 31. zlib's header check then fails while the compressed data stay intact.
    stream[0] = char(stream[0] ^ 0x01);
    return stream;
}

// A zlib stream that inflates to `head` and then breaks: a block of a type
// that does not exist.
QByteArray brokenAfter(const QByteArray &head)
{
    // Z_SYNC_FLUSH writes all of head and ends on a byte boundary with no final block or checksum.
    // The 0xff bytes then start a block marked final with type bits 11, which inflate reports as
    // an invalid block type.
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
    QByteArray out(int(deflateBound(&stream, uLong(head.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(head.constData()));
    stream.avail_in = uInt(head.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // A sync flush returns Z_OK rather than Z_STREAM_END because the stream is not finished.
    EXPECT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out + QByteArray(8, '\xff');
}

// A 1 x n array of `arrayClass` holding `values` as doubles, with its
// extents element stored as `extentsType`.
QByteArray arrayWithExtentsOfType(quint32 extentsType, const QByteArray &name, const QVector<double> &values,
                                  quint32 arrayClass = mxDouble)
{
    // The values are always written as doubles, even when arrayClass names an integer class such
    // as mxInt8. The extents are 1 x n, for example 1 x 3 for three values. The outer length is
    // the body's size, so a reader can pass over the whole array. With miUint32 extents inside a
    // compressed element, the CompressedUnsignedExtents row expects b to be read with no message.
    const QByteArray body = mat5Element(6, littleEndian32(arrayClass) + littleEndian32(0))
        + mat5Element(extentsType, littleEndian32(1) + littleEndian32(quint32(values.size()))) + mat5Element(1, name)
        + mat5Doubles(values);
    return littleEndian32(14) + littleEndian32(quint32(body.size())) + body;
}

// A double array whose flags element holds 16 bytes instead of 8.
QByteArray arrayWithLongFlags(const QByteArray &name)
{
    // The class word plus 12 zero bytes make a 16-byte flags element. The rest is a sound 1 x 1
    // double of value 2.
    const QByteArray body = mat5Element(6, littleEndian32(mxDouble) + QByteArray(12, '\0'))
        + mat5Element(5, littleEndian32(1) + littleEndian32(1)) + mat5Element(1, name) + mat5Doubles({2});
    return littleEndian32(14) + littleEndian32(quint32(body.size())) + body;
}

// The header of a double array whose extents element asks for 2.9 GB, which
// matio would take as 718 million extents of 8 bytes each.
QByteArray headerAskingForGigabytes()
{
    // The array length 0x7ffffff0 and the extents length have no data behind them. brokenAfter
    // deflates only these bytes, so the stream breaks right after the extents tag, before any
    // extent is read.
    return littleEndian32(14) + littleEndian32(0x7ffffff0) + mat5Element(6, littleEndian32(mxDouble) + littleEndian32(0))
        + littleEndian32(5) + littleEndian32(2872227856u);
}

// The trailing sound scalar of BrokenVariables and of the unsigned-extents test; its presence in
// the expected names shows the read went on. Every BrokenVariables row keeps 'z' except the two
// whose type 15 element has a length of 0 or one past the end of the file.
const QByteArray mat5Z = mat5DoubleScalar("z", 2);
// For rows where the variable is known only by the byte at which its element starts.
const QString damagedAt = QStringLiteral("Cannot load the variable at byte %1 (its compressed data are damaged)");
// Expected where a compressed element's own length is 0 or runs past the end of the file. That
// length is what the reader passes over, so nothing after it is read.
const QString stoppedAt = QStringLiteral("The read stopped at byte %1: the length stored there cannot be trusted, so "
                                         "the variables from there on could not be read");
// Expected for a 1 x 1 double holding three values, compressed or not; 'z' after it is still read.
const QString beyondExtents = QStringLiteral("Cannot load %1 (it holds more values than its dimensions take)");

// A broken variable between two sound ones: it is passed over by its
// element's length and named, and the one after it is read; where that
// length itself cannot be trusted, the message says that the read stopped.
// No row ends the read without a word.
INSTANTIATE_TEST_SUITE_P(
    BrokenVariables, MatCraftedFileTest,
    testing::Values(
        CraftedCase{"FlippedZlibHeader", mat5First + mat5Compressed(withFlippedHeader(deflated(scalarB))) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"RawDeflate", mat5First + mat5Compressed(deflatedWith(scalarB, -15)) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"GzipWrapper", mat5First + mat5Compressed(deflatedWith(scalarB, 31)) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"PresetDictionary", mat5First + mat5Compressed(deflatedWith(scalarB, 15, "dictionary")) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"CompressedInsideCompressed",
                    mat5First + mat5Compressed(deflated(mat5Compressed(deflated(scalarB)))) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"CompressedStructField",
                    mat5First
                        + mat5Compressed(deflated(mat5Array(
                            mxStruct, {1, 1}, "b",
                            mat5FieldNames({"f"}, 8)
                                + mat5Compressed(deflated(mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({1})))))))
                        + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedData.arg(QStringLiteral("b"))}},
        CraftedCase{"CompressedCellMember",
                    mat5First
                        + mat5Compressed(deflated(mat5Array(
                            mxCell, {1, 1}, "b",
                            mat5Compressed(deflated(mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({1})))))))
                        + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedData.arg(QStringLiteral("b"))}},
        CraftedCase{"InflatesToNoArray", mat5First + mat5Compressed(deflated(mat5Doubles({1}))) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"InflatesToSevenBytes", mat5First + mat5Compressed(deflated(scalarB.left(7))) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"SixteenByteArrayFlags", mat5First + mat5Compressed(deflated(arrayWithLongFlags("b"))) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"BrokenRightAfterAnExtentsTag", mat5First + mat5Compressed(brokenAfter(headerAskingForGigabytes())) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {damagedAt.arg(mat5First.size())}},
        CraftedCase{"CompressedRealPartLongerThanItsExtents",
                    mat5First + mat5Compressed(deflated(mat5Array(mxDouble, {1, 1}, "b", mat5Doubles({1, 2, 3}))))
                        + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {beyondExtents.arg(QStringLiteral("b"))}},
        CraftedCase{"RealPartLongerThanItsExtents",
                    mat5First + mat5Array(mxDouble, {1, 1}, "b", mat5Doubles({1, 2, 3})) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")}, {beyondExtents.arg(QStringLiteral("b"))}},
        CraftedCase{"ElementOfNoArray", mat5First + mat5Doubles({1}) + mat5Z,
                    {QStringLiteral("first"), QStringLiteral("z")},
                    {QStringLiteral("Cannot load the element at byte %1 (it holds no variable)").arg(mat5First.size())}},
        CraftedCase{"CompressedUnsignedExtents",
                    mat5First + mat5Compressed(deflated(arrayWithExtentsOfType(6, "b", {3}))) + mat5Z,
                    {QStringLiteral("b"), QStringLiteral("first"), QStringLiteral("z")}, {}},
        CraftedCase{"CompressedLengthOfZero", mat5First + littleEndian32(15) + littleEndian32(0) + mat5Z,
                    {QStringLiteral("first")}, {stoppedAt.arg(mat5First.size())}},
        CraftedCase{"CompressedLengthPastTheEnd",
                    mat5First + littleEndian32(15) + littleEndian32(100000) + deflated(scalarB) + mat5Z,
                    {QStringLiteral("first")}, {stoppedAt.arg(mat5First.size())}}),
    CaseLabel());

// Extents element types: signed and unsigned 32-bit integers.
const quint32 miInt32 = 5;
const quint32 miUint32 = 6;
const quint32 mxInt8 = 8;

// arrayClass goes into the flags element; count is both the second extent and the number of values
// written.
struct UnsignedExtentsCase
{
    std::string label;
    quint32 arrayClass;
    int count;
};

// Values beyond every integer class's range, fractions among them.
QVector<double> manyValues(int count)
{
    // Even i gives 300.7 + i % 1000 and odd i gives -300.2 + i % 1000, so the values start 300.7,
    // -299.2, 302.7. They repeat every 1000 values, so large counts stay within the same span.
    QVector<double> values;
    for (int i = 0; i < count; ++i)
        values << (i % 2 ? -300.2 : 300.7) + i % 1000;
    return values;
}

// Extents stored as unsigned 32-bit integers, as some writers store them,
// read as the same extents stored signed would be: small arrays, and arrays
// past the size whose contents the walk keeps, before a sound scalar.
class MatUnsignedExtentsTest : public testing::TestWithParam<UnsignedExtentsCase>
{
};

TEST_P(MatUnsignedExtentsTest, ReadsAsSignedExtents)
{
    const UnsignedExtentsCase &row = GetParam();
    QTemporaryDir folder;
    QString dumps[2];
    // The same array is written twice, with its extents once as miInt32 and once as miUint32, each
    // to its own file named by the type number.
    for (const quint32 extentsType : {miInt32, miUint32}) {
        const QString path = folder.filePath(QStringLiteral("extents%1.mat").arg(extentsType));
        const QByteArray array = arrayWithExtentsOfType(extentsType, "b", manyValues(row.count), row.arrayClass);
        const QByteArray bytes = mat5First + array + mat5Z;
        ASSERT_TRUE(writeSparse(path, bytes, bytes.size()));
        MatFileReader reader(path);
        ASSERT_TRUE(reader.read());
        // Freed at the end of each pass, before the next file is read.
        const std::unique_ptr<File> root(reader.root);
        EXPECT_EQ(childNames(root.get()), QStringList({QStringLiteral("b"), QStringLiteral("first"), QStringLiteral("z")}))
            << extentsType;
        EXPECT_EQ(reader.messages, QStringList()) << extentsType;
        // The bool index puts the miInt32 tree in slot 0 and the miUint32 tree in slot 1.
        dumps[extentsType == miUint32] = dumpTree(root.get());
    }
    // Whole tree dumps are compared, so everything the dump records must match, not only the
    // names.
    EXPECT_EQ(dumps[1], dumps[0]);
}

// Counts of 3 and 140000 values; the large arrays hold 1,120,000 bytes of doubles for the double
// and the int8 class alike.
INSTANTIATE_TEST_SUITE_P(
    Files, MatUnsignedExtentsTest,
    testing::Values(UnsignedExtentsCase{"SmallDoubles", mxDouble, 3},
                    UnsignedExtentsCase{"LargeDoubles", mxDouble, 140000},
                    UnsignedExtentsCase{"SmallInt8FromDoubles", mxInt8, 3},
                    UnsignedExtentsCase{"LargeInt8FromDoubles", mxInt8, 140000}),
    CaseLabel());

const quint32 mxChar = 4;
const quint32 mxSparse = 5;

// An array whose dimensions element is `extents` as given: empty, or the
// small form of a single byte.
QByteArray arrayWithExtentsElement(quint32 arrayClass, const QByteArray &extents, const QByteArray &name,
                                   const QByteArray &rest)
{
    // extents is copied in as given, with no tag made for it, so it can be empty or in the small
    // form. The name and rest follow it unchanged.
    const QByteArray body = mat5Element(6, littleEndian32(arrayClass) + littleEndian32(0)) + extents
        + mat5Element(1, name) + rest;
    return littleEndian32(14) + littleEndian32(quint32(body.size())) + body;
}

// A type 5 element of no bytes: a rank of 0.
const QByteArray noExtents = mat5Element(5, QByteArray());
// One word holds a byte count of 1 in its upper half and type 5 in its lower half. Four bytes of 1
// follow, of which only the first is counted.
const QByteArray oneByteExtents = littleEndian32(0x00010005) + QByteArray(4, '\1');
// The characters of the char rows, as an element of type 16, the type that miUtf8 names below.
const QByteArray text = mat5Element(16, "abc");

// Quotes the variable's name, or for a struct field the field's name. The
// StructFieldWithAnEmptyExtentsElement row therefore expects 'f' while s and z are kept.
const QString noDimensions = QStringLiteral("Cannot load '%1' (its dimensions cannot be read)");

// A 1 x 1 double whose name element is of the type `nameType`.
QByteArray doubleWithNameOfType(quint32 nameType, const QByteArray &name, double value)
{
    // Like arrayWithExtentsOfType but for one value, with the name element's type chosen by the
    // caller instead of the extents'.
    const QByteArray body = mat5Element(6, littleEndian32(mxDouble) + littleEndian32(0))
        + mat5Element(5, littleEndian32(1) + littleEndian32(1)) + mat5Element(nameType, name) + mat5Doubles({value});
    return littleEndian32(14) + littleEndian32(quint32(body.size())) + body;
}

const quint32 miUtf8 = 16;
// Used with mat5First.size(), where the UTF-8-named variable starts, compressed or not. An empty
// UTF-8 name gets the message of a variable without a name instead.
const QString unreadableName = QStringLiteral("Cannot load the variable at byte %1 (its name cannot be read)");

// matio hands such a variable over with a rank of 0 and no extents, or an
// extent array of no entries: it is left out with a message, the variables
// around it are read.
INSTANTIATE_TEST_SUITE_P(
    MalformedExtents, MatCraftedFileTest,
    testing::Values(
        CraftedCase{"CharWithAnEmptyExtentsElement",
                    mat5First + arrayWithExtentsElement(mxChar, noExtents, "t", text) + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("t"))}},
        CraftedCase{"CharWithAOneByteExtentsElement",
                    mat5First + arrayWithExtentsElement(mxChar, oneByteExtents, "t", text) + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("t"))}},
        CraftedCase{"CompressedCharWithAnEmptyExtentsElement",
                    mat5First + compressed(arrayWithExtentsElement(mxChar, noExtents, "t", text))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("t"))}},
        CraftedCase{"DoubleWithAnEmptyExtentsElement",
                    mat5First + arrayWithExtentsElement(mxDouble, noExtents, "d", mat5Doubles({1}))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("d"))}},
        CraftedCase{"StructWithAnEmptyExtentsElement",
                    mat5First
                        + arrayWithExtentsElement(mxStruct, noExtents, "s",
                                                  mat5FieldNames({"f"}, 8)
                                                      + mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({4})))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("s"))}},
        CraftedCase{"CellWithAnEmptyExtentsElement",
                    mat5First
                        + arrayWithExtentsElement(mxCell, noExtents, "c",
                                                  mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({4})))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("c"))}},
        CraftedCase{"SparseWithAnEmptyExtentsElement",
                    mat5First + arrayWithExtentsElement(mxSparse, noExtents, "p", QByteArray()) + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("p"))}},
        CraftedCase{"StructFieldWithAnEmptyExtentsElement",
                    mat5First
                        + mat5Array(mxStruct, {1, 1}, "s",
                                    mat5FieldNames({"f", "g"}, 8)
                                        + arrayWithExtentsElement(mxChar, noExtents, QByteArray(), text)
                                        + mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({4})))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("s"), QStringLiteral("z")},
                    {noDimensions.arg(QStringLiteral("f"))}}),
    CaseLabel());

// matio reads a name only from an int8 element; a variable named in UTF-8
// comes without one, and the message says where it lies.
INSTANTIATE_TEST_SUITE_P(
    UnreadableNames, MatCraftedFileTest,
    testing::Values(
        CraftedCase{"Utf8Name", mat5First + doubleWithNameOfType(miUtf8, "na\xc3\xafve", 5) + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {unreadableName.arg(mat5First.size())}},
        CraftedCase{"CompressedUtf8Name",
                    mat5First + mat5Compressed(deflated(doubleWithNameOfType(miUtf8, "na\xc3\xafve", 5)))
                        + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {unreadableName.arg(mat5First.size())}},
        CraftedCase{"EmptyUtf8Name", mat5First + doubleWithNameOfType(miUtf8, QByteArray(), 5) + mat5DoubleScalar("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")},
                    {QStringLiteral("Cannot load a variable without a name")}}),
    CaseLabel());

// Names are UTF-8 or, where their bytes are no valid UTF-8, Latin-1; a
// variable or field without a name is left out with a message.
TEST(MatNames, DecodeLatin1AndReportMissingNames)
{
    // Three scalars and a struct. \xe9 alone is not valid UTF-8 and decodes as Latin-1 é, while
    // \xc3\xaf is UTF-8 for ï. The third scalar and the only field of s have empty names.
    const QByteArray bytes = mat5Header() + mat5DoubleScalar("caf\xe9", 1) + mat5DoubleScalar("na\xc3\xafve", 2)
        + mat5DoubleScalar(QByteArray(), 3)
        + mat5Array(mxStruct, {1, 1}, "s",
                    mat5FieldNames({QByteArray()}, 8)
                        + mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({4})));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("names.mat"));
    ASSERT_TRUE(writeSparse(path, bytes, bytes.size()));

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    const QStringList names = childNames(root.get());
    EXPECT_EQ(names, QStringList({QStringLiteral("caf\u00e9"), QStringLiteral("na\u00efve"), QStringLiteral("s")}));
    // s stays in the tree but has no children, since its only field had no name.
    EXPECT_EQ(root->children.last()->childCount(), 0);
    // The messages come in file order: the nameless variable first, then the nameless field of s.
    EXPECT_EQ(reader.messages, QStringList({QStringLiteral("Cannot load a variable without a name"),
                                            QStringLiteral("Cannot load a field without a name of 's'")}));
}

// keep maps the written file's size to the number of bytes left after the cut.
struct CutMat73Case
{
    std::string label;
    // The bytes the file keeps, from the size of the whole file.
    std::function<qint64(qint64 size)> keep;
};

class MatCutMat73FileTest : public testing::TestWithParam<CutMat73Case>
{
};

// matio opens a MAT 7.3 file whose HDF5 part does not open as one without
// variables: the reader says why, and a save over it has to ask.
TEST_P(MatCutMat73FileTest, SaysWhyTheFileCannotBeReadWhole)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cut.mat"));
    // Passing nullptr lets matio write its default header text. A null return ends the test here.
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT73);
    ASSERT_NE(file, nullptr);
    // 6700 values fill a 100 x 67 array, value i being 0.37 i, for example 0.37 for i = 1.
    QVector<double> values(6700);
    for (int i = 0; i < values.size(); ++i)
        values[i] = i * 0.37;
    size_t dims[2] = {100, 67};
    matvar_t *variable = Mat_VarCreate("datagrid", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values.data(), 0);
    EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_ZLIB), 0);
    Mat_VarFree(variable);
    // Closing finishes the file, so the size read next is its full size.
    Mat_Close(file);
    // For a file of 9000 bytes, for example, TwoThirds keeps 6000 and LastByteMissing keeps 8999.
    const qint64 kept = GetParam().keep(QFileInfo(path).size());
    ASSERT_TRUE(QFile::resize(path, kept));

    MatFileReader reader(path);
    // read() still succeeds; the cut shows only in the messages and the empty tree.
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    EXPECT_EQ(root->childCount(), 0);
    ASSERT_EQ(reader.messages.size(), 1);
    // Only the start of the message is fixed; the rest gives an end position that depends on the
    // written size.
    EXPECT_TRUE(reader.messages[0].startsWith(QStringLiteral("The file could not be read whole: truncated file: eof = ")))
        << reader.messages[0].toStdString();
    // itemsLostOnSave is the format note followed by every message, so a save over the cut file
    // has to mention both.
    EXPECT_EQ(reader.itemsLostOnSave,
              QStringList({QStringLiteral("The file is a MAT 7.3 file; a save writes it as a MAT 5 file")})
                  + reader.messages);
}

// Cutting to two thirds or by only the last byte both leave matio opening the file as one without
// variables.
INSTANTIATE_TEST_SUITE_P(Files, MatCutMat73FileTest,
                         testing::Values(CutMat73Case{"TwoThirds", [](qint64 size) { return size * 2 / 3; }},
                                         CutMat73Case{"LastByteMissing", [](qint64 size) { return size - 1; }}),
                         CaseLabel());

} // namespace
