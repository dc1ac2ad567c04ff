/*
 * Writes small MAT 5 variables with matio for every combination of class, stored element type,
 * shape, compression and signedness of the extents. Each variable is then read two ways: through
 * matFileExtent and readMatPlainArray, and through the whole MatFileReader. Both results are
 * compared with what matio itself reads, reordered by copyFromColumnMajor. storedBytes fills each
 * stored type with values that cross class boundaries. matioResult computes the expected shape and
 * bytes before storeExtentsUnsigned patches the file. A second test mixes plain arrays with
 * variables that only matio reads, and checks that each one is still found in its place.
 */
#include "attribute.h"
#include "dataset.h"
#include "file.h"
#include "group.h"
#include "matelementtypes.h"
#include "matfileextent.h"
#include "matfilereader.h"
#include "matplainarray.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <matio.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// Small numeric variables are made into datasets without matio. Whatever the
// class, the stored type, the shape or the compression, the dataset must
// hold exactly what matio hands over, reordered as the reader reorders it.

namespace {

// A class paired with the name used in test names.
struct ClassRow
{
    matio_classes kind;
    const char *name;
};

// Seven classes, each written from every stored type below.
const ClassRow classRows[] = {
    {MAT_C_DOUBLE, "double"}, {MAT_C_SINGLE, "single"}, {MAT_C_INT8, "int8"},   {MAT_C_UINT8, "uint8"},
    {MAT_C_INT16, "int16"},   {MAT_C_UINT16, "uint16"}, {MAT_C_INT32, "int32"},
};

struct StoredRow
{
    matio_types type;
    const char *name;
};

// Ten stored element types. The last row, Uint64, is the one storedBytes reaches through its
// default branch.
const StoredRow storedRows[] = {
    {MAT_T_DOUBLE, "Double"}, {MAT_T_SINGLE, "Single"}, {MAT_T_INT8, "Int8"},   {MAT_T_UINT8, "Uint8"},
    {MAT_T_INT16, "Int16"},   {MAT_T_UINT16, "Uint16"}, {MAT_T_INT32, "Int32"}, {MAT_T_UINT32, "Uint32"},
    {MAT_T_INT64, "Int64"},   {MAT_T_UINT64, "Uint64"},
};

struct ShapeRow
{
    std::vector<size_t> dims;
    const char *name;
};

// A scalar, a column, a row and a 3-D array, so both layout orders and a rank above two are
// covered.
const ShapeRow shapeRows[] = {
    {{1, 1}, "1x1"},
    {{7, 1}, "7x1"},
    {{1, 7}, "1x7"},
    {{2, 3, 4}, "2x3x4"},
};

// Values that leave every class's range on either side, fractions, NaN and
// infinities: where casts wrap, saturate or round.
const double floatingValues[] = {300.7,  -300.2,       1e10,         -1e10,  std::nan(""), 65535.9,
                                 -0.9,   2147483648.0, -2147483649.5, 1e300, -1e300,        129.5,
                                 -129.5, 4294967296.5, 40000.25,      -1.0 / 0.0};
// Integers just past the int8, int16, uint16, int32 and uint32 limits, plus zero and the edges of
// uint8.
const qint64 integerValues[] = {300, -300, 127, -129, 65541, -65541, 2147483647, -2147483647 - 1, 4294967301LL,
                                -4294967301LL, 0, 1, -1, 255, 256, 32768};

// Both tables have 16 entries. Index i takes entry i % 16 plus i / 16, so repeated entries still
// differ: i = 17 gives integerValues[1] + 1 = -299.
template <class T>
T storedValue(qint64 i)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(floatingValues[i % qint64(std::size(floatingValues))] + double(i / 16));
    } else {
        return T(integerValues[i % qint64(std::size(integerValues))] + i / 16);
    }
}

// The stored values of `count` elements of `type`, as raw bytes.
std::vector<char> storedBytes(matio_types type, qint64 count)
{
    std::vector<char> bytes;
    // The generic lambda takes T from the type of its dummy argument and sizes the buffer to count
    // * sizeof(T).
    const auto fill = [&](auto sample) {
        using T = decltype(sample);
        bytes.resize(size_t(count) * sizeof(T));
        for (qint64 i = 0; i < count; ++i) {
            const T value = storedValue<T>(i);
            std::memcpy(bytes.data() + i * qint64(sizeof(T)), &value, sizeof value);
        }
    };
    switch (type) {
    case MAT_T_DOUBLE:
        fill(double());
        break;
    case MAT_T_SINGLE:
        fill(float());
        break;
    case MAT_T_INT8:
        fill(qint8());
        break;
    case MAT_T_UINT8:
        fill(quint8());
        break;
    case MAT_T_INT16:
        fill(qint16());
        break;
    case MAT_T_UINT16:
        fill(quint16());
        break;
    case MAT_T_INT32:
        fill(qint32());
        break;
    case MAT_T_UINT32:
        fill(quint32());
        break;
    case MAT_T_INT64:
        fill(qint64());
        break;
    default:
        fill(quint64());
        break;
    }
    return bytes;
}

// With MAT_F_DONT_COPY_DATA, data must stay valid until Mat_VarWrite returns. flags adds further
// options such as MAT_F_COMPLEX for split real and imaginary data.
bool writeVariable(mat_t *file, const char *name, matio_classes kind, matio_types type, std::vector<size_t> dims,
                   void *data, matio_compression compression, int flags = 0)
{
    matvar_t *variable = Mat_VarCreate(name, kind, type, int(dims.size()), dims.data(), data,
                                       MAT_F_DONT_COPY_DATA | flags);
    const bool written = variable && Mat_VarWrite(file, variable, compression) == 0;
    Mat_VarFree(variable);
    return written;
}

// The shape and bytes a dataset must hold, in the dataset's own layout.
struct Expected
{
    QVector<int> shape;
    QByteArray values;
};

// What the reader made of the file's first variable before there was a way
// around matio: matio's values in its class, reordered row-major.
Expected matioResult(const QString &path)
{
    // On any failure this stays empty, and the test asserts that values is not empty.
    Expected expected;
    mat_t *file = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    if (!file)
        return expected;
    matvar_t *variable = Mat_VarReadNextInfo(file);
    if (variable && Mat_VarReadDataAll(file, variable) == 0 && variable->data) {
        QVector<int> extents;
        qint64 count = 1;
        for (int d = 0; d < variable->rank; ++d) {
            extents << int(variable->dims[d]);
            count *= qint64(variable->dims[d]);
        }
        // matDatasetShape turns matio's extents into the shape the dataset reports.
        expected.shape = matDatasetShape(extents);
        // Elements are 8 bytes wide for the double class and 4 bytes for every other class, so
        // int8 through int32 all take 4 bytes.
        const size_t treeElement = variable->class_type == MAT_C_DOUBLE ? 8 : 4;
        expected.values = QByteArray(int(count * qint64(treeElement)), '\0');
        copyFromColumnMajor(variable->class_type, variable->data, expected.values.data(), expected.shape);
    }
    Mat_VarFree(variable);
    Mat_Close(file);
    return expected;
}

// Retypes the extents element of the file's first variable, uncompressed, from int32 to uint32.
bool storeExtentsUnsigned(const QString &path)
{
    // The file header, the array's tag and its flags element lie before it.
    const qint64 extentsTag = 128 + 8 + 16;
    QFile file(path);
    quint32 type = 0;
    if (!file.open(QIODevice::ReadWrite) || !file.seek(extentsTag)
        || file.read(reinterpret_cast<char *>(&type), sizeof type) != sizeof type || type != MAT_T_INT32)
        return false;
    // The value is written back in the same native byte order it was read in.
    type = MAT_T_UINT32;
    return file.seek(extentsTag) && file.write(reinterpret_cast<const char *>(&type), sizeof type) == sizeof type;
}

struct PlainCase
{
    ClassRow kind;
    StoredRow stored;
    ShapeRow shape;
    bool compressed;
    // The extents element is stored as unsigned 32-bit integers.
    bool unsignedExtents;
};

std::string caseName(const testing::TestParamInfo<PlainCase> &info)
{
    const PlainCase &c = info.param;
    return std::string(c.kind.name) + "_from" + c.stored.name + "_" + c.shape.name
        + (c.compressed ? "_compressed" : "_uncompressed") + (c.unsignedExtents ? "_unsignedExtents" : "");
}

// 7 classes x 10 stored types x 4 shapes x 3 flag pairs = 840 cases.
std::vector<PlainCase> plainCases()
{
    std::vector<PlainCase> cases;
    for (const ClassRow &kind : classRows)
        for (const StoredRow &stored : storedRows)
            for (const ShapeRow &shape : shapeRows)
                for (bool compressed : {false, true})
                    for (bool unsignedExtents : {false, true}) {
                        // Compressed with unsigned extents is skipped, because the fixed-offset
                        // patch only applies to an uncompressed array.
                        if (!compressed || !unsignedExtents)
                            cases.push_back({kind, stored, shape, compressed, unsignedExtents});
                    }
    return cases;
}

class MatPlainArrayTest : public testing::TestWithParam<PlainCase>
{
protected:
    // A fixture member, so each case writes into its own new directory.
    QTemporaryDir folder;
};

TEST_P(MatPlainArrayTest, HoldsWhatMatioHandsOver)
{
    const PlainCase &c = GetParam();
    const QString path = folder.filePath(QStringLiteral("plain.mat"));
    qint64 count = 1;
    for (size_t extent : c.shape.dims)
        count *= qint64(extent);
    std::vector<char> stored = storedBytes(c.stored.type, count);
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    ASSERT_TRUE(file);
    ASSERT_TRUE(writeVariable(file, "v", c.kind.kind, c.stored.type, c.shape.dims, stored.data(),
                              c.compressed ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE));
    ASSERT_EQ(Mat_Close(file), 0);
    // Computed before the patch, so the expected bytes come from matio reading the unpatched file.
    const Expected expected = matioResult(path);
    ASSERT_FALSE(expected.values.isEmpty());
    if (c.unsignedExtents) {
        ASSERT_TRUE(storeExtentsUnsigned(path));
    }

    // The walk keeps the array's contents, and they make the dataset.
    const MatFileExtent extent = matFileExtent(path);
    const MatFileExtent::ArrayContents *contents = extent.arrayContents(0);
    ASSERT_TRUE(contents);
    const MatPlainArray array = readMatPlainArray(contents->bytes.constData(), contents->bytes.size(), false);
    ASSERT_TRUE(array.dataset);
    EXPECT_EQ(array.kind, c.kind.kind);
    EXPECT_EQ(array.dataset->dims, expected.shape);
    // The bytes are compared as hex so that a failure shows which bytes differ.
    EXPECT_EQ(array.dataset->data.toHex(' '), expected.values.toHex(' '));

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    const std::unique_ptr<File> root(reader.root);
    ASSERT_EQ(root->children.size(), 1);
    const auto *dataset = qobject_cast<const Dataset *>(root->children[0]);
    ASSERT_TRUE(dataset);
    EXPECT_EQ(dataset->name, QStringLiteral("v"));
    EXPECT_EQ(dataset->dims, expected.shape);
    EXPECT_EQ(dataset->data.toHex(' '), expected.values.toHex(' '));
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(ClassesStoredTypesShapes, MatPlainArrayTest, testing::ValuesIn(plainCases()), caseName);

// Plain arrays between variables that matio reads: each of those is read
// where it lies, whatever was made without matio before it.
TEST(MatPlainArrayMixTest, MatioReadsTheVariablesBetweenPlainArrays)
{
    // The same file is built once uncompressed and once with zlib.
    for (const matio_compression compression : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
        SCOPED_TRACE(compression == MAT_COMPRESSION_ZLIB ? "compressed" : "uncompressed");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("mix.mat"));
        mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
        ASSERT_TRUE(file);
        double first[] = {1, 2, 3};
        ASSERT_TRUE(writeVariable(file, "first", MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 3}, first, compression));
        char text[] = "abc";
        ASSERT_TRUE(writeVariable(file, "text", MAT_C_CHAR, MAT_T_UINT8, {1, 3}, text, compression));
        qint8 small[] = {-5, 7};
        ASSERT_TRUE(writeVariable(file, "small", MAT_C_INT8, MAT_T_INT8, {2, 1}, small, compression));
        double real[] = {1, 2};
        double imaginary[] = {3, 4};
        mat_complex_split_t split = {real, imaginary};
        // Split complex data needs MAT_F_COMPLEX. The reader does not load it, and the messages
        // checked at the end expect that.
        ASSERT_TRUE(writeVariable(file, "complex", MAT_C_DOUBLE, MAT_T_DOUBLE, {1, 2}, &split, compression,
                                  MAT_F_COMPLEX));
        size_t one[] = {1, 1};
        const char *fieldNames[] = {"field"};
        // A 1x1 structure with one field. The reader shows it as group /s holding dataset
        // /s/field.
        matvar_t *structure = Mat_VarCreateStruct("s", 2, one, fieldNames, 1);
        ASSERT_TRUE(structure);
        double fieldValue = 42;
        Mat_VarSetStructFieldByName(structure, "field", 0,
                                    Mat_VarCreate("field", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &fieldValue, 0));
        ASSERT_EQ(Mat_VarWrite(file, structure, compression), 0);
        Mat_VarFree(structure);
        float last = 2.5f;
        ASSERT_TRUE(writeVariable(file, "last", MAT_C_SINGLE, MAT_T_SINGLE, {1, 1}, &last, compression));
        ASSERT_EQ(Mat_Close(file), 0);

        MatFileReader reader(path);
        ASSERT_TRUE(reader.read());
        const std::unique_ptr<File> root(reader.root);
        // Six variables are written, but complex is not loaded, which leaves five children.
        ASSERT_EQ(root->children.size(), 5);
        const auto *firstSet = qobject_cast<const Dataset *>(root->findObject(QStringLiteral("/first")));
        ASSERT_TRUE(firstSet);
        EXPECT_EQ(firstSet->dims, (QVector<int>{1, 3}));
        EXPECT_EQ(firstSet->value(2), 3.0);
        // The character array becomes an attribute holding the text, not a dataset.
        const auto *textAttribute = qobject_cast<const Attribute *>(root->findObject(QStringLiteral("/text")));
        ASSERT_TRUE(textAttribute);
        EXPECT_EQ(textAttribute->value(), QStringLiteral("abc"));
        const auto *smallSet = qobject_cast<const Dataset *>(root->findObject(QStringLiteral("/small")));
        ASSERT_TRUE(smallSet);
        // int8 values are held as Int32, and that widening is recorded in itemsLostOnSave below.
        EXPECT_EQ(smallSet->type, Dataset::Int32);
        EXPECT_EQ(smallSet->value(0), -5.0);
        EXPECT_EQ(smallSet->value(1), 7.0);
        const auto *group = qobject_cast<const Group *>(root->findObject(QStringLiteral("/s")));
        ASSERT_TRUE(group);
        const auto *field = qobject_cast<const Dataset *>(root->findObject(QStringLiteral("/s/field")));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->value(0), 42.0);
        const auto *lastSet = qobject_cast<const Dataset *>(root->findObject(QStringLiteral("/last")));
        ASSERT_TRUE(lastSet);
        EXPECT_EQ(lastSet->type, Dataset::Float32);
        EXPECT_EQ(lastSet->value(0), 2.5);
        // The unloadable complex variable is the only message. The other five variables read
        // without complaint.
        EXPECT_EQ(reader.messages, QStringList{QStringLiteral("Cannot load complex (unsupported data type)")});
        EXPECT_EQ(reader.itemsLostOnSave,
                  (QStringList{QStringLiteral("small holds int8 values; a save stores them as int32"),
                               QStringLiteral("Cannot load complex (unsupported data type)")}));
    }
}

} // namespace
