/*
 * Tests columnMajorToRowMajor on shapes from a scalar to five dimensions. The source holds each
 * element's own column-major offset, so every row-major slot can be checked against the offset
 * computed from its subscripts. Reversing the extents turns the same call into its inverse. A
 * narrow source type is widened into the destination.
 */
#include "caselabel.h"
#include "columnmajor.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct ShapeCase
{
    std::string label;
    QVector<int> dims;
};

class ColumnMajorTest : public testing::TestWithParam<ShapeCase>
{
};

// Every element of a column-major array, read by its subscripts, against the
// row-major element at the same subscripts.
TEST_P(ColumnMajorTest, ElementsKeepTheirSubscripts)
{
    const QVector<int> dims = GetParam().dims;
    // An empty dims gives count 1, the scalar case.
    int count = 1;
    for (int extent : dims)
        count *= extent;
    QVector<qint32> columnMajor(count);
    for (int i = 0; i < count; ++i)
        columnMajor[i] = i;
    // Filled with -1, so any slot the call leaves unwritten shows as a mismatch.
    QVector<qint32> rowMajor(count, -1);
    columnMajorToRowMajor(columnMajor.constData(), rowMajor.data(), dims);

    QVector<int> subscripts(dims.size(), 0);
    for (int rowIndex = 0; rowIndex < count; ++rowIndex) {
        // Column-major offset, first subscript fastest: for dims {2,3} and subscripts (1,2) it is
        // 1*1 + 2*2 = 5.
        int columnIndex = 0;
        int factor = 1;
        for (int d = 0; d < dims.size(); ++d) {
            columnIndex += subscripts[d] * factor;
            factor *= dims[d];
        }
        ASSERT_EQ(rowMajor[rowIndex], columnIndex) << "at row-major index " << rowIndex;
        // Advances the subscripts in row-major order, last one fastest like an odometer: for
        // {2,3}, (0,2) is followed by (1,0).
        for (int d = dims.size() - 1; d >= 0; --d) {
            if (++subscripts[d] < dims[d])
                break;
            subscripts[d] = 0;
        }
    }

    // With the extents reversed the same call goes back.
    QVector<int> reversed = dims;
    // Row-major data with extents (a,b,c) is the column-major layout of extents (c,b,a), so
    // converting again restores the original order.
    std::reverse(reversed.begin(), reversed.end());
    QVector<qint32> back(count, -1);
    columnMajorToRowMajor(rowMajor.constData(), back.data(), reversed);
    EXPECT_EQ(back, columnMajor);
}

// The cases cover no extents, a single extent, runs of unit extents and extents larger than 32.
INSTANTIATE_TEST_SUITE_P(Shapes, ColumnMajorTest,
                         testing::Values(ShapeCase{"Scalar", {}}, ShapeCase{"Vector", {7}},
                                         ShapeCase{"TwoByThree", {2, 3}}, ShapeCase{"Cube234", {2, 3, 4}},
                                         ShapeCase{"BeyondOneTile", {33, 70}},
                                         ShapeCase{"UnitExtentsBetween", {1, 40, 1, 33}},
                                         ShapeCase{"FiveDimensions", {5, 1, 7, 3, 2}},
                                         ShapeCase{"RowOfOne", {1, 9}}),
                         CaseLabel());

TEST(ColumnMajorConversionTest, WidensWhileReordering)
{
    // With dims {2,3}, element (i,j) sits at i + 2j, so row 0 reads -128,2,3 and row 1 reads
    // 4,5,127; each qint8 widens to qint32 unchanged.
    const qint8 columnMajor[6] = {-128, 4, 2, 5, 3, 127};
    qint32 rowMajor[6] = {};
    columnMajorToRowMajor(columnMajor, rowMajor, QVector<int>{2, 3});
    EXPECT_EQ(QVector<qint32>(rowMajor, rowMajor + 6), QVector<qint32>({-128, 2, 3, 4, 5, 127}));
}

} // namespace
