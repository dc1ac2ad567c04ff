#include "benchtimer.h"
#include "file.h"
#include "matfilereader.h"
#include "scipyload.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <matio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Our MAT reader against scipy.io.loadmat on the same files, each timed as the
// best of a few runs in one process with the file in the page cache.

namespace {

const int repeats = 3;

double ourMilliseconds(const QString &path)
{
    return bestMilliseconds(repeats, [&] {
        MatFileReader reader(path);
        if (!reader.read())
            std::fprintf(stderr, "read failed: %s\n", qPrintable(path));
        delete reader.root;
    });
}

// matio on its own: every variable with its data, no tree. Info and data in
// two calls is matio's cheapest safe way through many small variables: each
// info read tests for the end of the file by seeking there and back, which
// refills the stdio buffer twice; Mat_VarReadNext tests twice, and the data
// reads that seek less stop at the unpadded end of the data, where the next
// info read fails. So this is the floor there for a reader built on matio;
// small plain arrays we make without matio, large ones we read in pieces.
double matioMilliseconds(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return bestMilliseconds(repeats, [&] {
        mat_t *file = Mat_Open(name.constData(), MAT_ACC_RDONLY);
        if (!file) {
            std::fprintf(stderr, "matio cannot open %s\n", name.constData());
            return;
        }
        while (matvar_t *variable = Mat_VarReadNextInfo(file)) {
            if (Mat_VarReadDataAll(file, variable) != 0)
                std::fprintf(stderr, "matio cannot read %s in %s\n", variable->name, name.constData());
            Mat_VarFree(variable);
        }
        Mat_Close(file);
    });
}

bool writeVariable(mat_t *file, const char *name, matio_classes kind, matio_types type, size_t rows, size_t columns,
                   void *data, matio_compression compression = MAT_COMPRESSION_NONE)
{
    size_t dims[2] = {rows, columns};
    matvar_t *variable = Mat_VarCreate(name, kind, type, 2, dims, data, MAT_F_DONT_COPY_DATA);
    const bool written = variable && Mat_VarWrite(file, variable, compression) == 0;
    Mat_VarFree(variable);
    return written;
}

// Four 4000 x 4000 double arrays: 512 MB.
bool writeLargeArrays(const QString &path)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    if (!file)
        return false;
    const size_t side = 4000;
    std::vector<double> values(side * side);
    bool written = true;
    for (int a = 0; a < 4 && written; ++a) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = double(i % 1000) * 0.5 + a;
        const QByteArray name = "array" + QByteArray::number(a);
        written = writeVariable(file, name.constData(), MAT_C_DOUBLE, MAT_T_DOUBLE, side, side, values.data());
    }
    return Mat_Close(file) == 0 && written;
}

// Four 2000 x 2000 double arrays of a smooth signal, compressed: 128 MB inflated.
bool writeCompressedArrays(const QString &path)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    if (!file)
        return false;
    const size_t side = 2000;
    std::vector<double> values(side * side);
    bool written = true;
    for (int a = 0; a < 4 && written; ++a) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = double(int(std::sin(double(i) * 1e-3) * 1000)) * 0.25 + a;
        const QByteArray name = "array" + QByteArray::number(a);
        written = writeVariable(file, name.constData(), MAT_C_DOUBLE, MAT_T_DOUBLE, side, side, values.data(),
                                MAT_COMPRESSION_ZLIB);
    }
    return Mat_Close(file) == 0 && written;
}

// 20,000 variables of 1 x 10 doubles.
bool writeSmallVariables(const QString &path, matio_compression compression)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT5);
    if (!file)
        return false;
    std::vector<double> values(10);
    bool written = true;
    for (int v = 0; v < 20000 && written; ++v) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = v + double(i);
        const QByteArray name = "v" + QByteArray::number(v);
        written = writeVariable(file, name.constData(), MAT_C_DOUBLE, MAT_T_DOUBLE, 1, 10, values.data(), compression);
    }
    return Mat_Close(file) == 0 && written;
}

bool writeSmallVariables(const QString &path)
{
    return writeSmallVariables(path, MAT_COMPRESSION_NONE);
}

bool writeCompressedSmallVariables(const QString &path)
{
    return writeSmallVariables(path, MAT_COMPRESSION_ZLIB);
}

// One string per row, or per column as binTrans stores names.
bool writeCharacterMatrix(mat_t *file, const char *name, const std::vector<QByteArray> &strings, bool byColumns)
{
    size_t length = 0;
    for (const QByteArray &text : strings)
        length = std::max(length, size_t(text.size()));
    const size_t count = strings.size();
    const size_t rows = byColumns ? length : count;
    std::vector<char> bytes(length * count, ' ');
    for (size_t n = 0; n < count; ++n)
        for (size_t c = 0; c < size_t(strings[n].size()); ++c)
            bytes[byColumns ? c + n * rows : n + c * rows] = strings[n][int(c)];
    return writeVariable(file, name, MAT_C_CHAR, MAT_T_UINT8, rows, byColumns ? count : length, bytes.data());
}

// A binTrans result file of 10,000 variables x 10,000 time points in single precision.
bool writeResultFile(const QString &path)
{
    const size_t variables = 10000;
    const size_t points = 10000;
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT4);
    if (!file)
        return false;
    bool written = writeCharacterMatrix(file, "Aclass", {"Atrajectory", "1.1", "", "binTrans"}, false);
    std::vector<QByteArray> names;
    std::vector<QByteArray> descriptions;
    std::vector<double> info(4 * variables, 0.0);
    for (size_t v = 0; v < variables; ++v) {
        names.push_back(v == 0 ? QByteArray("time")
                               : "model.part" + QByteArray::number(int(v % 100)) + ".signal" + QByteArray::number(int(v)));
        descriptions.push_back(v == 0 ? QByteArray("Time [s]") : "Signal " + QByteArray::number(int(v)) + " [m/s|km/h]");
        info[4 * v] = v == 0 ? 0 : 2;
        info[4 * v + 1] = double(v + 1);
    }
    written = written && writeCharacterMatrix(file, "name", names, true);
    written = written && writeCharacterMatrix(file, "description", descriptions, true);
    written = written && writeVariable(file, "dataInfo", MAT_C_DOUBLE, MAT_T_DOUBLE, 4, variables, info.data());
    std::vector<float> constants = {0, 0};
    written = written && writeVariable(file, "data_1", MAT_C_SINGLE, MAT_T_SINGLE, 1, 2, constants.data());
    std::vector<float> trajectories(variables * points);
    for (size_t p = 0; p < points; ++p)
        for (size_t v = 0; v < variables; ++v)
            trajectories[v + p * variables] = v == 0 ? float(p) * 0.01f : float((v + p) % 977);
    written = written
        && writeVariable(file, "data_2", MAT_C_SINGLE, MAT_T_SINGLE, variables, points, trajectories.data());
    return Mat_Close(file) == 0 && written;
}

void compare(const char *what, const QString &path, bool withMatioFloor)
{
    const double ours = ourMilliseconds(path);
    const double matio = withMatioFloor ? matioMilliseconds(path) : 0;
    const double theirs = scipyLoadMilliseconds(path, repeats);
    printComparison(what, ours, "scipy.io.loadmat", theirs);
    if (withMatioFloor)
        printComparison("  matio alone, no tree", matio, "scipy.io.loadmat", theirs);
    std::printf("  goal: ratio <= 1.0 -> %s\n", ours <= theirs ? "met" : "MISSED");
}

struct Case
{
    const char *key;
    const char *what;
    bool (*write)(const QString &path);
    bool withMatioFloor;
};

const Case cases[] = {
    {"large", "MAT 5, 4 arrays of 4000 x 4000 doubles (512 MB)", writeLargeArrays, false},
    {"small", "MAT 5, 20,000 variables of 1 x 10 doubles", writeSmallVariables, true},
    {"result", "result file, 10,000 variables x 10,000 points", writeResultFile, false},
    {"zlarge", "MAT 5 compressed, 4 arrays of 2000 x 2000 doubles", writeCompressedArrays, false},
    {"zsmall", "MAT 5 compressed, 20,000 variables of 1 x 10", writeCompressedSmallVariables, false},
};

bool isSelected(const Case &benchmark, int argc, char **argv)
{
    if (argc < 2)
        return true;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], benchmark.key) == 0)
            return true;
    }
    return false;
}

} // namespace

// Arguments name the cases to run (large, small, result, zlarge, zsmall); none runs them all.
int main(int argc, char **argv)
{
    QTemporaryDir folder;
    for (const Case &benchmark : cases) {
        if (!isSelected(benchmark, argc, argv))
            continue;
        const QString path = folder.filePath(QString::fromLatin1(benchmark.key) + QStringLiteral(".mat"));
        if (!benchmark.write(path)) {
            std::fprintf(stderr, "cannot write the benchmark file %s\n", qPrintable(path));
            return 1;
        }
        compare(benchmark.what, path, benchmark.withMatioFloor);
        QFile::remove(path);
    }
    printLoadAverage();
    return 0;
}
