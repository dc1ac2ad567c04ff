#include "caselabel.h"
#include "file.h"
#include "matbytes.h"
#include "matfilereader.h"
#include "qtprinters.h"
#include "treedump.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const quint32 mxCell = 1;
const quint32 mxStruct = 2;
const quint32 mxDouble = 6;

QStringList childNames(const Object *parent)
{
    QStringList names;
    for (const Object *child : parent->children)
        names << child->name;
    return names;
}

QByteArray doubleArray(const QByteArray &name, double value)
{
    return mat5Array(mxDouble, {1, 1}, name, mat5Doubles({value}));
}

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
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("crafted.mat"));
    ASSERT_TRUE(writeSparse(path, row.bytes, row.bytes.size()));

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    std::unique_ptr<File> root(reader.root);
    const QStringList names = childNames(root.get());
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(reader.messages, row.messages);
}

const QString unreadableAt = QStringLiteral(
    "Cannot load the variable at byte %1 or those after it (its header asks for more than the file holds)");
const QString unreadableNamed
    = QStringLiteral("Cannot load %1 or the variables after it (its header asks for more than the file holds)");
const QString cutShort = QStringLiteral("Cannot load %1 (data cannot be read)");

// 68 bytes whose one header names a variable of 1.8 GB.
QByteArray mat4HugeName()
{
    QByteArray bytes = mat4Header("x", 1, 1);
    bytes.replace(16, 4, littleEndian32(1800000000));
    bytes.resize(68);
    return bytes;
}

// A compressed variable that inflates to `array`.
QByteArray compressed(const QByteArray &array)
{
    // qCompress puts the inflated length in front of the zlib stream.
    return mat5Element(15, qCompress(array).mid(4));
}

const QByteArray mat4First = mat4Doubles("first", 1, 1, {4});
const QByteArray mat5First = mat5Header() + doubleArray("first", 4);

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
                        + doubleArray("z", 1), {QStringLiteral("first")}, {unreadableNamed.arg(QStringLiteral("s"))}},
        CraftedCase{"Mat5CellOfMoreElementsThanTheFileHolds",
                    mat5First + mat5Array(mxCell, {100000, 100000}, "c", QByteArray()) + doubleArray("z", 1), {QStringLiteral("first")}, {unreadableNamed.arg(QStringLiteral("c"))}},
        CraftedCase{"Mat5CompressedExtentsBeyondTheVariable",
                    mat5First
                        + compressed(littleEndian32(14) + littleEndian32(40) + mat5Element(6, QByteArray(8, '\0'))
                                     + littleEndian32(5) + littleEndian32(0x7ffffff0) + QByteArray(64, '\0'))
                        + doubleArray("z", 1),
                    {QStringLiteral("first")}, {unreadableAt.arg(mat5First.size())}},
        CraftedCase{"Mat5CompressedStructOfMoreElementsThanTheFileHolds",
                    mat5First + compressed(mat5Array(mxStruct, {100000, 100000}, "s", mat5FieldNames({"f"}, 8)))
                        + doubleArray("z", 1),
                    {QStringLiteral("first")}, {unreadableNamed.arg(QStringLiteral("s"))}},
        CraftedCase{"Mat5FieldExtentsBeyondTheField",
                    mat5First
                        + mat5Array(mxStruct, {1, 1}, "s",
                                    mat5FieldNames({"f"}, 8)
                                        + littleEndian32(14) + littleEndian32(24) + mat5Element(6, QByteArray(8, '\0'))
                                        + littleEndian32(5) + littleEndian32(0xfffffff0)), {QStringLiteral("first")}, {unreadableNamed.arg(QStringLiteral("s"))}},
        // The header fits; the values of 10^8 elements are one: the variable
        // is left out and the next one read.
        CraftedCase{"Mat5FewerValuesThanExtents",
                    mat5First + mat5Array(mxDouble, {1, 100000000}, "v", mat5Doubles({1})) + doubleArray("z", 2), {QStringLiteral("first"), QStringLiteral("z")}, {cutShort.arg(QStringLiteral("v"))}},
        CraftedCase{"Mat5StructFieldWithFewerValuesThanExtents",
                    mat5First
                        + mat5Array(mxStruct, {1, 1}, "s",
                                    mat5FieldNames({"f"}, 8)
                                        + mat5Array(mxDouble, {1000, 1000}, QByteArray(), mat5Doubles({1})))
                        + doubleArray("z", 2), {QStringLiteral("first"), QStringLiteral("z")}, {cutShort.arg(QStringLiteral("s"))}}),
    CaseLabel());

const quint32 mxChar = 4;
const quint32 mxSparse = 5;

// An array whose dimensions element is `extents` as given: empty, or the
// small form of a single byte.
QByteArray arrayWithExtentsElement(quint32 arrayClass, const QByteArray &extents, const QByteArray &name,
                                   const QByteArray &rest)
{
    const QByteArray body = mat5Element(6, littleEndian32(arrayClass) + littleEndian32(0)) + extents
        + mat5Element(1, name) + rest;
    return littleEndian32(14) + littleEndian32(quint32(body.size())) + body;
}

const QByteArray noExtents = mat5Element(5, QByteArray());
const QByteArray oneByteExtents = littleEndian32(0x00010005) + QByteArray(4, '\1');
const QByteArray text = mat5Element(16, "abc");

const QString noDimensions = QStringLiteral("Cannot load '%1' (its dimensions cannot be read)");

// matio hands such a variable over with a rank of 0 and no extents, or an
// extent array of no entries: it is left out with a message, the variables
// around it are read.
INSTANTIATE_TEST_SUITE_P(
    MalformedExtents, MatCraftedFileTest,
    testing::Values(
        CraftedCase{"CharWithAnEmptyExtentsElement",
                    mat5First + arrayWithExtentsElement(mxChar, noExtents, "t", text) + doubleArray("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("t"))}},
        CraftedCase{"CharWithAOneByteExtentsElement",
                    mat5First + arrayWithExtentsElement(mxChar, oneByteExtents, "t", text) + doubleArray("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("t"))}},
        CraftedCase{"CompressedCharWithAnEmptyExtentsElement",
                    mat5First + compressed(arrayWithExtentsElement(mxChar, noExtents, "t", text))
                        + doubleArray("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("t"))}},
        CraftedCase{"DoubleWithAnEmptyExtentsElement",
                    mat5First + arrayWithExtentsElement(mxDouble, noExtents, "d", mat5Doubles({1}))
                        + doubleArray("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("d"))}},
        CraftedCase{"StructWithAnEmptyExtentsElement",
                    mat5First
                        + arrayWithExtentsElement(mxStruct, noExtents, "s",
                                                  mat5FieldNames({"f"}, 8)
                                                      + mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({4})))
                        + doubleArray("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("s"))}},
        CraftedCase{"CellWithAnEmptyExtentsElement",
                    mat5First
                        + arrayWithExtentsElement(mxCell, noExtents, "c",
                                                  mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({4})))
                        + doubleArray("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("c"))}},
        CraftedCase{"SparseWithAnEmptyExtentsElement",
                    mat5First + arrayWithExtentsElement(mxSparse, noExtents, "p", QByteArray()) + doubleArray("z", 2),
                    {QStringLiteral("first"), QStringLiteral("z")}, {noDimensions.arg(QStringLiteral("p"))}},
        CraftedCase{"StructFieldWithAnEmptyExtentsElement",
                    mat5First
                        + mat5Array(mxStruct, {1, 1}, "s",
                                    mat5FieldNames({"f", "g"}, 8)
                                        + arrayWithExtentsElement(mxChar, noExtents, QByteArray(), text)
                                        + mat5Array(mxDouble, {1, 1}, QByteArray(), mat5Doubles({4})))
                        + doubleArray("z", 2),
                    {QStringLiteral("first"), QStringLiteral("s"), QStringLiteral("z")},
                    {noDimensions.arg(QStringLiteral("f"))}}),
    CaseLabel());

// Names are UTF-8 or, where their bytes are no valid UTF-8, Latin-1; a
// variable or field without a name is left out with a message.
TEST(MatNames, DecodeLatin1AndReportMissingNames)
{
    const QByteArray bytes = mat5Header() + doubleArray("caf\xe9", 1) + doubleArray("na\xc3\xafve", 2)
        + doubleArray(QByteArray(), 3)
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
    EXPECT_EQ(root->children.last()->childCount(), 0);
    EXPECT_EQ(reader.messages, QStringList({QStringLiteral("Cannot load a variable without a name"),
                                            QStringLiteral("Cannot load a field without a name of 's'")}));
}

} // namespace
