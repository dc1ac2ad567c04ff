/*
 * Builds MAT 4 result files with matio for tests. It writes the class header and the names and
 * descriptions as space-padded character matrices, dataInfo with each variable's matrix and column
 * number, data_1 with the start and end values, and data_2 with the series. `transposed` swaps
 * rows and columns of every matrix after the header. Matrix holds values column-major, and set
 * does the index arithmetic. A failing matio step is a GoogleTest failure; an assertion that fails
 * inside a helper leaves only that helper.
 */
#include "resultfilewriter.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <matio.h>

#include <algorithm>
#include <vector>

namespace {

// A column-major matrix and how to store it.
struct Matrix
{
    size_t rows;
    size_t columns;
    QVector<double> values;
};

Matrix matrixOf(size_t rows, size_t columns)
{
    // All values start at zero, so entries that are never set are written as 0.
    return {rows, columns, QVector<double>(int(rows * columns), 0.0)};
}

void set(Matrix &matrix, size_t row, size_t column, double value)
{
    // Column-major order: in a 3-row matrix, row 1 of column 2 is element 1 + 2*3 = 7.
    matrix.values[int(row + column * matrix.rows)] = value;
}

void writeCharacters(mat_t *file, const char *name, const QStringList &strings, bool byColumns)
{
    // Strings are padded with spaces to the longest one; byColumns puts one string per column,
    // otherwise one per row. For example, strings of lengths 3 and 5 by rows give a 2x5 matrix,
    // with string n's character c at n + c*2.
    int length = 0;
    for (const QString &text : strings)
        length = std::max(length, int(text.size()));
    const size_t count = size_t(strings.size());
    size_t dims[2] = {byColumns ? size_t(length) : count, byColumns ? count : size_t(length)};
    QByteArray bytes(int(dims[0] * dims[1]), ' ');
    for (int n = 0; n < strings.size(); ++n) {
        // toLatin1 gives one byte per character, which matches the uint8 character matrix.
        const QByteArray text = strings[n].toLatin1();
        for (int c = 0; c < text.size(); ++c)
            bytes[byColumns ? int(c + n * dims[0]) : int(n + c * dims[0])] = text[c];
    }
    matvar_t *variable = Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT8, 2, dims, bytes.data(), 0);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(variable);
}

void writeMatrix(mat_t *file, const char *name, const Matrix &matrix, bool single)
{
    size_t dims[2] = {matrix.rows, matrix.columns};
    // Both copies are always made; `single` selects the values narrowed to float and stores them
    // as a single-precision matrix.
    std::vector<float> narrow(matrix.values.cbegin(), matrix.values.cend());
    QVector<double> wide = matrix.values;
    void *data = single ? static_cast<void *>(narrow.data()) : static_cast<void *>(wide.data());
    matvar_t *variable = single ? Mat_VarCreate(name, MAT_C_SINGLE, MAT_T_SINGLE, 2, dims, data, 0)
                                : Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data, 0);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(variable);
}

} // namespace

void writeResultFile(const QString &path, const ResultContent &content)
{
    // QFile::encodeName converts the path to the local file system's encoding.
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT4);
    ASSERT_NE(file, nullptr);
    const bool t = content.transposed;
    writeCharacters(file, "Aclass",
                    {QStringLiteral("Atrajectory"), content.version, QString(),
                     t ? QStringLiteral("binTrans") : QStringLiteral("binNormal")},
                    false);
    QStringList names;
    QStringList descriptions;
    for (const ResultVariable &variable : content.variables) {
        names << variable.name;
        descriptions << variable.description;
    }
    // A non-negative descriptionCount keeps only that many descriptions, so the description matrix
    // can have fewer strings than the name matrix; a count past the end keeps them all.
    if (content.descriptionCount >= 0)
        descriptions = descriptions.mid(0, content.descriptionCount);
    writeCharacters(file, "name", names, t);
    writeCharacters(file, "description", descriptions, t);

    const size_t count = size_t(content.variables.size());
    // dataInfo has four entries per variable, but only the first two, the matrix and column
    // numbers, are filled; the others stay 0.
    Matrix info = t ? matrixOf(4, count) : matrixOf(count, 4);
    for (size_t i = 0; i < count; ++i) {
        const ResultVariable &variable = content.variables[int(i)];
        set(info, t ? 0 : i, t ? i : 0, variable.matrixNumber);
        set(info, t ? 1 : i, t ? i : 1, variable.columnNumber);
    }
    writeMatrix(file, "dataInfo", info, false);

    const size_t constants = size_t(content.start.size());
    // data_1 has a start row and an end row, with one column per constant; `end` must hold at
    // least as many values as `start`.
    Matrix data1 = t ? matrixOf(constants, 2) : matrixOf(2, constants);
    for (size_t c = 0; c < constants; ++c) {
        set(data1, t ? c : 0, t ? 0 : c, content.start[int(c)]);
        set(data1, t ? c : 1, t ? 1 : c, content.end[int(c)]);
    }
    writeMatrix(file, "data_1", data1, content.singleConstants);

    const size_t seriesCount = size_t(content.series.size());
    // Every series is read with as many points as the first one, and no series at all gives an
    // empty data_2.
    const size_t points = seriesCount ? size_t(content.series[0].size()) : 0;
    Matrix data2 = t ? matrixOf(seriesCount, points) : matrixOf(points, seriesCount);
    for (size_t s = 0; s < seriesCount; ++s) {
        for (size_t p = 0; p < points; ++p)
            set(data2, t ? s : p, t ? p : s, content.series[int(s)][int(p)]);
    }
    writeMatrix(file, "data_2", data2, false);
    EXPECT_EQ(Mat_Close(file), 0);
}
