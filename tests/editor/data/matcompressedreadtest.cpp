/*
 * Tests MatFileReader on MAT 7.3 files by writing each array twice, uncompressed and deflated, and
 * checking that both reads give the same messages, class, extents and bytes. Files come from
 * matio, or from raw HDF5 calls when a test needs chunk shapes, filters or a byte order matio does
 * not pick. One test flips bytes inside a stored chunk and expects only that array to be refused.
 * A last group crafts MAT 5 files by hand with integer-class arrays stored as doubles, compressed
 * short and long, and checks both give the same values.
 */
#include "dataset.h"
#include "file.h"
#include "hdf5lock.h"
#include "caselabel.h"
#include "matbytes.h"
#include "matfilereader.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <hdf5.h>
#include <matio.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Large deflated MAT 7.3 arrays are inflated chunk by chunk on several
// threads; whatever the chunk shape or element class, the tree must hold what
// it holds for the same array stored uncompressed, and a damaged chunk must
// be refused rather than read as other values.

namespace {

// Per class: the matio class, the element type written to disk, bytes per element and the flags
// passed to Mat_VarCreate.
struct ClassInfo
{
    matio_classes kind;
    matio_types type;
    size_t size;
    int flags;
};

// Any class not listed here, double included, falls back to double; logical only matters for
// UINT8, where it sets MAT_F_LOGICAL.
ClassInfo classInfo(matio_classes kind, bool logical = false)
{
    switch (kind) {
    case MAT_C_SINGLE:
        return {kind, MAT_T_SINGLE, 4, 0};
    case MAT_C_INT8:
        return {kind, MAT_T_INT8, 1, 0};
    case MAT_C_UINT8:
        return {kind, MAT_T_UINT8, 1, logical ? MAT_F_LOGICAL : 0};
    case MAT_C_INT16:
        return {kind, MAT_T_INT16, 2, 0};
    case MAT_C_UINT16:
        return {kind, MAT_T_UINT16, 2, 0};
    case MAT_C_INT32:
        return {kind, MAT_T_INT32, 4, 0};
    case MAT_C_UINT32:
        return {kind, MAT_T_UINT32, 4, 0};
    case MAT_C_INT64:
        return {kind, MAT_T_INT64, 8, 0};
    case MAT_C_UINT64:
        return {kind, MAT_T_UINT64, 8, 0};
    default:
        return {MAT_C_DOUBLE, MAT_T_DOUBLE, 8, 0};
    }
}

// An empty dims gives 1; {67, 51, 43} gives 146931.
qint64 elementCount(const std::vector<size_t> &dims)
{
    qint64 count = 1;
    for (size_t extent : dims)
        count *= qint64(extent);
    return count;
}

template <class T>
void storeAs(T value, char *at)
{
    // Copies the value's bytes in host order.
    std::memcpy(at, &value, sizeof value);
}

// Column-major values that deflate well but differ from element to element.
std::vector<char> columnMajorBytes(const ClassInfo &info, qint64 count, bool logical)
{
    // One slot of info.size bytes per element: a 1000 by 700 double array takes 5600000 bytes.
    std::vector<char> bytes(size_t(count) * info.size);
    for (qint64 s = 0; s < count; ++s) {
        char *at = bytes.data() + size_t(s) * info.size;
        // Casting mixed to a narrower type keeps its low bits, so the values wrap; s = 997 gives
        // 6980.
        const qint64 mixed = s * 7 + s / 997;
        switch (info.kind) {
        case MAT_C_DOUBLE:
            // For s = 1234 this stores 234 * 0.25 - 1 = 57.5.
            storeAs(double(s % 1000) * 0.25 - double(s / 1000), at);
            break;
        case MAT_C_SINGLE:
            storeAs(float(s % 1000) * 0.5f + float(s / 1000), at);
            break;
        case MAT_C_INT8:
            storeAs(qint8(mixed), at);
            break;
        case MAT_C_UINT8:
            // Logical arrays hold 1 at every third element and 0 elsewhere.
            storeAs(quint8(logical ? (s % 3 == 0) : mixed), at);
            break;
        case MAT_C_INT16:
            storeAs(qint16(mixed), at);
            break;
        case MAT_C_UINT16:
            storeAs(quint16(mixed), at);
            break;
        case MAT_C_INT32:
        case MAT_C_UINT32:
            // The 64-bit product is cut to its low 32 bits, so both 32-bit classes get the same
            // bytes.
            storeAs(qint32(s * 2654435761LL), at);
            break;
        default:
            storeAs(qint64(s * 2654435761LL), at);
            break;
        }
    }
    return bytes;
}

// One matio-written case: label names the test, dims are in MAT order, inStructure puts the array
// in a 1 by 1 structure, and complex adds an imaginary part.
struct CompressedCase
{
    std::string label;
    matio_classes kind;
    std::vector<size_t> dims;
    bool inStructure = false;
    bool logical = false;
    bool complex = false;
};

// Lets googletest print a case by its label.
void PrintTo(const CompressedCase &row, std::ostream *out)
{
    *out << row.label;
}

// One variable "a", or a structure "s" with the field "a".
bool writeWithMatio(const QString &path, const CompressedCase &row, matio_compression compression)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT73);
    if (!file)
        return false;
    const ClassInfo info = classInfo(row.kind, row.logical);
    std::vector<char> real = columnMajorBytes(info, elementCount(row.dims), row.logical);
    // The imaginary part is the real bytes in reverse, so it has the same length yet differs from
    // the real part.
    std::vector<char> imaginary(real.rbegin(), real.rend());
    mat_complex_split_t split = {real.data(), imaginary.data()};
    std::vector<size_t> dims = row.dims;
    // With MAT_F_DONT_COPY_DATA the variable points at real, imaginary and split, which stay alive
    // until the function returns, after Mat_VarWrite.
    matvar_t *array = Mat_VarCreate("a", info.kind, info.type, int(dims.size()), dims.data(),
                                    row.complex ? static_cast<void *>(&split) : real.data(),
                                    info.flags | MAT_F_DONT_COPY_DATA | (row.complex ? MAT_F_COMPLEX : 0));
    matvar_t *variable = array;
    if (row.inStructure) {
        size_t one[2] = {1, 1};
        // The field list ends with a null pointer; its one field is the array named "a".
        matvar_t *fields[2] = {array, nullptr};
        variable = Mat_VarCreate("s", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0);
    }
    const bool written = variable && Mat_VarWrite(file, variable, compression) == 0;
    Mat_VarFree(variable);
    // Mat_Close runs even when the write failed; success needs both.
    return Mat_Close(file) == 0 && written;
}

// dataset points into the tree that root owns, so it is valid only while root lives.
struct ReadResult
{
    bool ok = false;
    QStringList messages;
    std::unique_ptr<File> root;
    const Dataset *dataset = nullptr;
};

ReadResult readFile(const QString &path, const QString &datasetPath)
{
    MatFileReader reader(path);
    ReadResult result;
    result.ok = reader.read();
    // The result owns the tree from here.
    result.root.reset(reader.root);
    result.messages = reader.messages;
    // With no root, dataset stays null.
    if (result.root)
        result.dataset = result.root->findDataset(datasetPath);
    return result;
}

void expectSameTree(const ReadResult &compressed, const ReadResult &plain)
{
    // A failing ASSERT returns from this helper only, so the calling test goes on to its remaining
    // checks.
    ASSERT_TRUE(compressed.ok);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(compressed.messages, plain.messages);
    // Either both files yield the dataset or neither; when neither does, the messages compared
    // above carry the result.
    ASSERT_EQ(compressed.dataset != nullptr, plain.dataset != nullptr);
    if (!plain.dataset)
        return;
    EXPECT_EQ(compressed.dataset->type, plain.dataset->type);
    // Extents must match before the byte comparison means anything.
    ASSERT_EQ(compressed.dataset->dims, plain.dataset->dims);
    // Byte for byte: a misplaced or mistyped element shows as a difference.
    EXPECT_TRUE(compressed.dataset->data == plain.dataset->data) << "values differ";
}

class MatCompressedReadTest : public testing::TestWithParam<CompressedCase>
{
};

TEST_P(MatCompressedReadTest, HoldsWhatTheUncompressedArrayHolds)
{
    const CompressedCase &row = GetParam();
    QTemporaryDir folder;
    const QString plainPath = folder.filePath(QStringLiteral("plain.mat"));
    const QString compressedPath = folder.filePath(QStringLiteral("compressed.mat"));
    ASSERT_TRUE(writeWithMatio(plainPath, row, MAT_COMPRESSION_NONE));
    ASSERT_TRUE(writeWithMatio(compressedPath, row, MAT_COMPRESSION_ZLIB));
    // A field of a structure is reached under the structure's name.
    const QString datasetPath = row.inStructure ? QStringLiteral("/s/a") : QStringLiteral("/a");
    const ReadResult plain = readFile(plainPath, datasetPath);
    const ReadResult compressed = readFile(compressedPath, datasetPath);
    expectSameTree(compressed, plain);
    // Only real arrays of classes other than uint32, int64 and uint64 load; for the rest,
    // expectSameTree has already required the compressed file to be refused with the same
    // messages.
    const bool loads =
        !row.complex && row.kind != MAT_C_UINT32 && row.kind != MAT_C_INT64 && row.kind != MAT_C_UINT64;
    EXPECT_EQ(plain.dataset != nullptr, loads);
}

// The lambda names each test by its label, so labels must be unique and fit googletest's naming
// rules.
INSTANTIATE_TEST_SUITE_P(
    Arrays, MatCompressedReadTest,
    testing::Values(CompressedCase{"DoubleMatrix", MAT_C_DOUBLE, {1000, 700}},
                    CompressedCase{"DoubleColumn", MAT_C_DOUBLE, {300001, 1}},
                    CompressedCase{"DoubleRow", MAT_C_DOUBLE, {1, 200003}},
                    CompressedCase{"Double3DPartialChunks", MAT_C_DOUBLE, {67, 51, 43}},
                    CompressedCase{"Single4D", MAT_C_SINGLE, {33, 17, 25, 29}},
                    CompressedCase{"TrailingExtentOfOne", MAT_C_DOUBLE, {300, 501, 1}},
                    CompressedCase{"Int8Matrix", MAT_C_INT8, {1201, 1000}},
                    CompressedCase{"Uint8Matrix", MAT_C_UINT8, {1500, 801}},
                    CompressedCase{"LogicalMatrix", MAT_C_UINT8, {1500, 801}, false, true},
                    CompressedCase{"Int16Matrix", MAT_C_INT16, {600, 1003}},
                    CompressedCase{"Uint16Column", MAT_C_UINT16, {700001, 1}},
                    CompressedCase{"Int32FewRows", MAT_C_INT32, {7, 50001}},
                    CompressedCase{"Int32FieldOfStructure", MAT_C_INT32, {700, 500}, true},
                    CompressedCase{"Uint32Refused", MAT_C_UINT32, {700, 500}},
                    CompressedCase{"Int64Refused", MAT_C_INT64, {400, 500}},
                    CompressedCase{"Uint64Refused", MAT_C_UINT64, {400, 500}},
                    CompressedCase{"ComplexRefused", MAT_C_DOUBLE, {400, 500}, false, false, true}),
    [](const testing::TestParamInfo<CompressedCase> &info) { return info.param.label; });

// Arrays as other writers store them: chunk shapes matio never picks, and
// filters or byte orders the chunk reader leaves to HDF5.
struct Hdf5Case
{
    // dims are in MAT order, level is the deflate level, and the flags add the shuffle filter, a
    // Fletcher-32 checksum or a big-endian stored type.
    std::string label;
    std::vector<size_t> dims;
    std::vector<hsize_t> chunk; // in HDF5 order, the extents reversed
    bool shuffle = false;
    bool checksum = false;
    bool bigEndian = false;
    int level = 6;
};

void PrintTo(const Hdf5Case &row, std::ostream *out)
{
    *out << row.label;
}

// A MAT 7.3 file whose double array "a" HDF5 writes with the given layout.
bool writeWithHdf5(const QString &path, const Hdf5Case &row)
{
    // matio creates the file and closes it before HDF5 reopens it, so the file starts as matio
    // makes a MAT 7.3 file; a failed close fails here too.
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT73);
    if (!file || Mat_Close(file) != 0)
        return false;
    const std::vector<char> values = columnMajorBytes(classInfo(MAT_C_DOUBLE), elementCount(row.dims), false);
    // HDF5 lists extents in the reverse of MAT order, e.g. {1000, 900} becomes {900, 1000}, so the
    // column-major values are written unchanged.
    std::vector<hsize_t> extents(row.dims.rbegin(), row.dims.rend());
    // The lock is held until return, around every HDF5 call below.
    Hdf5Lock lock;
    const hid_t h5 = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (h5 < 0)
        return false;
    const hid_t space = H5Screate_simple(int(extents.size()), extents.data(), nullptr);
    const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    // Each step runs only while ok holds. Filters run in the order added: shuffle, then deflate,
    // then the checksum.
    bool ok = H5Pset_chunk(create, int(row.chunk.size()), row.chunk.data()) >= 0;
    if (row.shuffle)
        ok = ok && H5Pset_shuffle(create) >= 0;
    ok = ok && H5Pset_deflate(create, unsigned(row.level)) >= 0;
    if (row.checksum)
        ok = ok && H5Pset_fletcher32(create) >= 0;
    // H5Dwrite converts the native doubles to this stored type, so a big-endian file holds the
    // same values.
    const hid_t stored = row.bigEndian ? H5T_IEEE_F64BE : H5T_IEEE_F64LE;
    const hid_t dataset = H5Dcreate2(h5, "a", stored, space, H5P_DEFAULT, create, H5P_DEFAULT);
    ok = ok && dataset >= 0
        && H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0;
    const hid_t classType = H5Tcopy(H5T_C_S1);
    // Six bytes hold "double" exactly; the array's class is given by this attribute.
    H5Tset_size(classType, 6);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(dataset, "MATLAB_class", classType, scalar, H5P_DEFAULT, H5P_DEFAULT);
    ok = ok && attribute >= 0 && H5Awrite(attribute, classType, "double") >= 0;
    // Handles are closed whether or not a step failed.
    H5Aclose(attribute);
    H5Sclose(scalar);
    H5Tclose(classType);
    H5Dclose(dataset);
    H5Pclose(create);
    H5Sclose(space);
    return H5Fclose(h5) >= 0 && ok;
}

class MatHdf5ChunkReadTest : public testing::TestWithParam<Hdf5Case>
{
};

TEST_P(MatHdf5ChunkReadTest, HoldsWhatTheUncompressedArrayHolds)
{
    const Hdf5Case &row = GetParam();
    QTemporaryDir folder;
    const QString plainPath = folder.filePath(QStringLiteral("plain.mat"));
    const QString compressedPath = folder.filePath(QStringLiteral("compressed.mat"));
    // The reference file comes from matio, uncompressed, with the same extents; both writers fill
    // doubles through columnMajorBytes, so the values match.
    ASSERT_TRUE(writeWithMatio(plainPath, CompressedCase{row.label, MAT_C_DOUBLE, row.dims}, MAT_COMPRESSION_NONE));
    ASSERT_TRUE(writeWithHdf5(compressedPath, row));
    const ReadResult plain = readFile(plainPath, QStringLiteral("/a"));
    const ReadResult compressed = readFile(compressedPath, QStringLiteral("/a"));
    expectSameTree(compressed, plain);
    // Unlike the refused classes, every layout here must load.
    EXPECT_NE(compressed.dataset, nullptr);
}

// OddChunks3D: HDF5 extents {53, 47, 61} in chunks {7, 13, 5} leave partial chunks on every axis,
// 4, 8 and 1 wide. OneChunk's chunk equals the reversed extents.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MatHdf5ChunkReadTest,
    testing::Values(Hdf5Case{"SquareChunks", {1000, 900}, {64, 64}},
                    Hdf5Case{"ChunksAcrossAllRows", {333, 1201}, {5, 333}},
                    Hdf5Case{"OddChunks3D", {61, 47, 53}, {7, 13, 5}},
                    Hdf5Case{"OneChunk", {400, 401}, {401, 400}},
                    Hdf5Case{"ColumnInLongChunks", {300007, 1}, {1, 65536}},
                    Hdf5Case{"StoredLevelZero", {500, 300}, {50, 50}, false, false, false, 0},
                    Hdf5Case{"ShuffleThenDeflate", {500, 300}, {50, 50}, true},
                    Hdf5Case{"DeflateWithChecksum", {500, 300}, {50, 50}, false, true},
                    Hdf5Case{"BigEndian", {500, 300}, {50, 50}, false, false, true}),
    [](const testing::TestParamInfo<Hdf5Case> &info) { return info.param.label; });

// The stored bytes of the chunk in the middle of "/a".
QByteArray middleChunkBytes(const QString &path)
{
    // Picks chunk number chunks / 2 and reads its bytes as stored, filters still applied; returns
    // empty when there is no chunk or the read fails. offset has two entries, so the dataset must
    // be two-dimensional.
    Hdf5Lock lock;
    QByteArray bytes;
    const hid_t h5 = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t dataset = H5Dopen2(h5, "/a", H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataset);
    hsize_t chunks = 0;
    hsize_t offset[2] = {0, 0};
    unsigned filters = 0;
    haddr_t address = 0;
    hsize_t size = 0;
    if (H5Dget_num_chunks(dataset, space, &chunks) >= 0 && chunks > 0
        && H5Dget_chunk_info(dataset, space, chunks / 2, offset, &filters, &address, &size) >= 0) {
        bytes.resize(int(size));
        if (H5Dread_chunk(dataset, H5P_DEFAULT, offset, &filters, bytes.data()) < 0)
            bytes.clear();
    }
    H5Sclose(space);
    H5Dclose(dataset);
    H5Fclose(h5);
    return bytes;
}

// Finds the stored chunk in the file by searching for its bytes, flips 16 of them and expects the
// reader to drop the array with one message rather than return other values.
TEST(MatCompressedCorruptTest, DamagedChunkIsRefusedNotMisread)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("damaged.mat"));
    ASSERT_TRUE(writeWithMatio(path, CompressedCase{"Damaged", MAT_C_DOUBLE, {1000, 700}}, MAT_COMPRESSION_ZLIB));
    const QByteArray chunk = middleChunkBytes(path);
    // A chunk of at least 65 bytes keeps the 16 bytes from its middle inside it.
    ASSERT_GT(chunk.size(), 64);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray contents = file.readAll();
    const int at = contents.indexOf(chunk);
    ASSERT_GE(at, 0);
    // The chunk must appear exactly once, or the flip could land elsewhere.
    ASSERT_EQ(contents.indexOf(chunk, at + 1), -1);
    for (int i = chunk.size() / 2; i < chunk.size() / 2 + 16; ++i)
        contents[at + i] = char(contents[at + i] ^ 0x5a);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(contents), contents.size());
    file.close();

    const ReadResult damaged = readFile(path, QStringLiteral("/a"));
    // The read as a whole still succeeds; only the array is missing.
    ASSERT_TRUE(damaged.ok);
    EXPECT_EQ(damaged.dataset, nullptr);
    EXPECT_EQ(damaged.messages, QStringList{QStringLiteral("Cannot load a (data cannot be read)")});
}

// arrayClass is the raw MAT 5 class number written into the array flags.
struct StoredDoublesCase
{
    std::string label;
    quint32 arrayClass;
    // What 300.7 and -300.2 become in the class.
    double first;
    double second;
};

class MatStoredDoublesTest : public testing::TestWithParam<StoredDoublesCase>
{
};

// An integer-class variable stored as doubles: a stream the check inflates
// whole goes through matio, a longer one through the reader's own pass; both
// give matio's values, which scipy.io gives too.
TEST_P(MatStoredDoublesTest, SmallAndLargeStreamsGiveTheSameValues)
{
    const StoredDoublesCase &row = GetParam();
    // Every value lies outside the integer ranges or has a fraction; per the expected values,
    // 300.7 as Int8 becomes 44 = 300 - 256 and -300.2 as Uint8 becomes 212 = -300 + 512.
    const QVector<double> stored = {300.7, -300.2, 70000.5, -1.5, 1e10, -1e10, 2.5e9, 127.9};
    QVector<double> repeated;
    // Eight values per copy: 25000 copies give exactly 200000, so the last copy lines up with
    // stored.
    while (repeated.size() < 200000)
        repeated += stored;
    const auto compressedArray = [&](const QByteArray &name, const QVector<double> &values) {
        return mat5Compressed(
            qCompress(mat5Array(row.arrayClass, {1, quint32(values.size())}, name, mat5Doubles(values))).mid(4));
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("stored.mat"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The short stream comes first, then the long one, both after the header in one file.
    file.write(mat5Header() + compressedArray("small", stored) + compressedArray("large", repeated));
    file.close();

    MatFileReader reader(path);
    ASSERT_TRUE(reader.read());
    // The test takes ownership of the tree.
    std::unique_ptr<File> root(reader.root);
    const Dataset *small = root->findDataset(QStringLiteral("/small"));
    const Dataset *large = root->findDataset(QStringLiteral("/large"));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(small->value(0), row.first);
    EXPECT_EQ(small->value(1), row.second);
    for (int i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(large->value(i), small->value(i)) << "value " << i;
        // Checks the last copy: index 200000 - 8 + i, that is 199992 + i.
        EXPECT_EQ(large->value(int(repeated.size()) - stored.size() + i), small->value(i)) << "value " << i;
    }
}

// Expected pairs per class: 300 and -300 where they fit, wrapped values where they do not, e.g.
// 65236 = -300 + 65536 for Uint16.
INSTANTIATE_TEST_SUITE_P(Classes, MatStoredDoublesTest,
                         testing::Values(StoredDoublesCase{"Int8", 8, 44, -44},
                                         StoredDoublesCase{"Uint8", 9, 44, 212},
                                         StoredDoublesCase{"Int16", 10, 300, -300},
                                         StoredDoublesCase{"Uint16", 11, 300, 65236},
                                         StoredDoublesCase{"Int32", 12, 300, -300}),
                         CaseLabel());

} // namespace
