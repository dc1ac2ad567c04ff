/*
 * Writes one numeric variable of more than a megabyte with matio into a temporary MAT file, reads
 * the file back with MatFileReader and checks every element of the resulting dataset. The file is
 * version 5 or 7.3, optionally zlib-compressed, and the array may sit as field f inside a 1x1
 * structure s. storedValue fixes the value of each column-major index. columnMajorBytes lays those
 * values out in the class's width, and writeVariable hands the buffer to matio. The test turns
 * each dataset index back into a column-major index and compares the element with storedValue.
 * Each of the nine cases runs against both file versions.
 */
#include "dataset.h"
#include "file.h"
#include "matfilereader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <matio.h>

#include <cstring>
#include <memory>
#include <vector>

// Arrays of more than a megabyte are read piece by piece and reordered on
// several threads; every element must still land on its own subscripts.

namespace {

// One parameter row. dims is what matio writes and shape is what the dataset must report; for
// example SingleColumn writes {300000, 1} and expects {300000}. type is the dataset's expected
// element type.
struct LargeCase
{
    std::string label;
    matio_classes kind;
    std::vector<size_t> dims;
    bool inStructure;
    Dataset::DataType type;
    QVector<int> shape;
    matio_compression compression = MAT_COMPRESSION_NONE;
};

// The value stored at column-major index s, as the class holds it.
double storedValue(matio_classes kind, qint64 s)
{
    switch (kind) {
    case MAT_C_INT16:
        // The qint16 cast wraps the results, so the values cover both signs: s = 0 gives -30000,
        // and s = 10000 gives 40000, which wraps to -25536.
        return double(qint16(s * 7 - 30000));
    case MAT_C_UINT8:
        return double(s % 256);
    case MAT_C_INT32:
        // Multiplying by a large odd constant and keeping 32 bits makes neighbouring elements
        // differ widely: s = 1 gives 2654435761, which wraps to -1640531535.
        return double(qint32(s * 2654435761LL));
    case MAT_C_SINGLE:
        return double(float(s) * 0.25f);
    default:
        // Covers MAT_C_DOUBLE. For example, s = 0 gives -1000 and s = 2000 gives 0.
        return double(s) * 0.5 - 1000;
    }
}

// Bytes per element for each class used here. It must agree with dataType, or the buffer and the
// declared matio type would disagree.
size_t classSize(matio_classes kind)
{
    switch (kind) {
    case MAT_C_UINT8:
        return 1;
    case MAT_C_INT16:
        return 2;
    case MAT_C_INT32:
    case MAT_C_SINGLE:
        return 4;
    default:
        return 8;
    }
}

matio_types dataType(matio_classes kind)
{
    switch (kind) {
    case MAT_C_UINT8:
        return MAT_T_UINT8;
    case MAT_C_INT16:
        return MAT_T_INT16;
    case MAT_C_INT32:
        return MAT_T_INT32;
    case MAT_C_SINGLE:
        return MAT_T_SINGLE;
    default:
        return MAT_T_DOUBLE;
    }
}

template <class T>
void storeAs(double value, char *at)
{
    // value was produced by storedValue in this same class, so converting it back to T loses
    // nothing.
    const T stored = T(value);
    std::memcpy(at, &stored, sizeof stored);
}

std::vector<char> columnMajorBytes(matio_classes kind, qint64 count)
{
    // matio takes data with the first subscript varying fastest, so element s sits at s *
    // classSize.
    std::vector<char> bytes(size_t(count) * classSize(kind));
    for (qint64 s = 0; s < count; ++s) {
        const double value = storedValue(kind, s);
        char *at = bytes.data() + size_t(s) * classSize(kind);
        switch (kind) {
        case MAT_C_UINT8:
            storeAs<quint8>(value, at);
            break;
        case MAT_C_INT16:
            storeAs<qint16>(value, at);
            break;
        case MAT_C_INT32:
            storeAs<qint32>(value, at);
            break;
        case MAT_C_SINGLE:
            storeAs<float>(value, at);
            break;
        default:
            storeAs<double>(value, at);
            break;
        }
    }
    return bytes;
}

bool writeVariable(const QString &path, int version, const LargeCase &row)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, mat_ft(version));
    if (!file)
        return false;
    qint64 count = 1;
    for (size_t extent : row.dims)
        count *= qint64(extent);
    std::vector<char> bytes = columnMajorBytes(row.kind, count);
    std::vector<size_t> dims = row.dims;
    // MAT_F_DONT_COPY_DATA leaves the variable pointing into bytes, so bytes must outlive
    // Mat_VarWrite. As a structure field the array is named f, giving the path /s/f.
    matvar_t *array = Mat_VarCreate(row.inStructure ? "f" : "a", row.kind, dataType(row.kind), int(dims.size()),
                                    dims.data(), bytes.data(), MAT_F_DONT_COPY_DATA);
    matvar_t *variable = array;
    if (row.inStructure) {
        size_t one[2] = {1, 1};
        // The null entry ends the field list. The array has no Mat_VarFree of its own, so the
        // Mat_VarFree of the structure below has to free it as well.
        matvar_t *fields[2] = {array, nullptr};
        variable = Mat_VarCreate("s", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0);
    }
    // Mat_Close runs even when creating or writing failed, and success needs both to succeed.
    const bool written = variable && Mat_VarWrite(file, variable, row.compression) == 0;
    Mat_VarFree(variable);
    return Mat_Close(file) == 0 && written;
}

class MatLargeReadTest : public testing::TestWithParam<std::tuple<int, LargeCase>>
{
};

TEST_P(MatLargeReadTest, EveryElementKeepsItsSubscripts)
{
    const int version = std::get<0>(GetParam());
    const LargeCase &row = std::get<1>(GetParam());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.mat"));
    ASSERT_TRUE(writeVariable(path, version, row));

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    // The reader's root is handed to unique_ptr, which deletes it at the end of the test.
    std::unique_ptr<File> root(reader.root);
    EXPECT_TRUE(reader.messages.isEmpty()) << reader.messages.join(QLatin1Char('\n')).toStdString();
    const Dataset *dataset = root->findDataset(row.inStructure ? QStringLiteral("/s/f") : QStringLiteral("/a"));
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(dataset->type, row.type);
    ASSERT_EQ(dataset->dims, row.shape);
    qint64 wrong = 0;
    qint64 firstWrong = -1;
    for (int i = 0; i < dataset->count; ++i) {
        const QVector<int> c = dataset->indexToCoordinates(i);
        qint64 s = 0;
        qint64 factor = 1;
        // Rebuilds the column-major index with the first subscript fastest. For dims {64, 50, 50}
        // and coordinates {1, 2, 3}: 1 + 2*64 + 3*3200 = 9729.
        for (int d = 0; d < c.size(); ++d) {
            s += c[d] * factor;
            factor *= dataset->dims[d];
        }
        // Exact comparison is enough because every stored value converts to double without
        // rounding.
        if (dataset->value(i) != storedValue(row.kind, s)) {
            ++wrong;
            if (firstWrong < 0)
                firstWrong = i;
        }
    }
    // Reports the number of mismatches and the dataset index of the first one.
    EXPECT_EQ(wrong, 0) << "first wrong element " << firstWrong;
}

std::string largeCaseName(const testing::TestParamInfo<std::tuple<int, LargeCase>> &info)
{
    // Prefixes the case label with the file version, for example Mat73Double3D.
    return (std::get<0>(info.param) == MAT_FT_MAT73 ? "Mat73" : "Mat5") + std::get<1>(info.param).label;
}

// Int16 and Uint8 are expected as Int32. Extents of one at the start or end, and 7x50001, which is
// seven rows with an odd length, test shapes that do not split evenly.
INSTANTIATE_TEST_SUITE_P(
    Arrays, MatLargeReadTest,
    testing::Combine(
        testing::Values(int(MAT_FT_MAT5), int(MAT_FT_MAT73)),
        testing::Values(
            LargeCase{"Double3D", MAT_C_DOUBLE, {64, 50, 50}, false, Dataset::Float64, {64, 50, 50}},
            LargeCase{"Double3DCompressed", MAT_C_DOUBLE, {64, 50, 50}, false, Dataset::Float64, {64, 50, 50},
                      MAT_COMPRESSION_ZLIB},
            LargeCase{"Int16Matrix", MAT_C_INT16, {600, 1000}, false, Dataset::Int32, {600, 1000}},
            LargeCase{"Uint8Matrix", MAT_C_UINT8, {1500, 800}, false, Dataset::Int32, {1500, 800}},
            LargeCase{"SingleColumn", MAT_C_SINGLE, {300000, 1}, false, Dataset::Float32, {300000}},
            LargeCase{"DoubleRow", MAT_C_DOUBLE, {1, 200000}, false, Dataset::Float64, {1, 200000}},
            LargeCase{"TrailingExtentOfOne", MAT_C_DOUBLE, {300, 500, 1}, false, Dataset::Float64, {300, 500, 1}},
            LargeCase{"FewRowsUnevenPieces", MAT_C_DOUBLE, {7, 50001}, false, Dataset::Float64, {7, 50001}},
            LargeCase{"Int32FieldOfStructure", MAT_C_INT32, {700, 500}, true, Dataset::Int32, {700, 500}})),
    largeCaseName);

} // namespace
