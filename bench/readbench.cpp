/*
 * Compares our readers with Python peers on generated files: our MAT 7.3 reader against h5py, and
 * our CSV reader against pandas. For each case, benchCase writes the input with the case's writer.
 * Our side (settleSystem, then the timed read) and the peer (python3 started through peerStep)
 * then take turns through takeTurns, and the file is removed afterwards. The Case table ties a key
 * to its writer, our reader and the peer's argument and label. main runs the cases BenchRun
 * selects and stops at the first failure.
 */
#include "csvreader.h"
#include "file.h"
#include "matfilereader.h"
#include "sidebyside.h"
#include "stepconditions.h"

#include <QByteArray>
#include <QFile>

#include <matio.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

// Our MAT 7.3 reader against h5py reading every dataset of the same file, and
// our CSV reader against pandas.read_csv. The sides take turns, each run in a
// fresh state after the same untimed settling (see stepconditions.h), the
// peers in fresh processes. Needs about 700 MB of disk in $VRX_BENCH_DIR
// (default: the temporary folder); $VRX_BENCH_REPEATS sets the runs per side.

namespace {

constexpr int defaultRepeats = 5;
// 1 << 30 is 1,073,741,824 bytes, handed to settleSystem before our read and to the peer script,
// so both sides settle alike.
constexpr qint64 warmBytes = qint64(1) << 30;
constexpr int matArrays = 4;
constexpr size_t matRows = 4000;
// 4000 x 4080 doubles are 130,560,000 bytes per array, or 522,240,000 bytes (498 MiB) for the
// four.
constexpr size_t matColumns = 4080;
constexpr int csvRows = 1000000;
constexpr int csvColumns = 10;

const char *const peerScript = VRX_READ_PEER_SCRIPT;

// Four arrays of 4000 x 4080 doubles: 498 MiB. Measured signals carry noise
// in their low bits, which deflate cannot squeeze out.
bool writeMat73(const QString &path, matio_compression compression, bool measured = false)
{
    mat_t *file = Mat_CreateVer(QFile::encodeName(path).constData(), nullptr, MAT_FT_MAT73);
    if (!file)
        return false;
    std::vector<double> values(matRows * matColumns);
    // A fixed seed makes every run write the same noise; the generator is drawn on only for
    // measured files.
    std::mt19937_64 random(17);
    std::normal_distribution<double> noise(0, 0.01);
    bool written = true;
    for (int a = 0; a < matArrays && written; ++a) {
        // Plain values repeat every 1000 elements: element 1500 of array 2 is 500 × 0.5 + 2 = 252.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = measured ? std::sin(double(i) * 0.001) * 100 + noise(random) : double(i % 1000) * 0.5 + a;
        const QByteArray name = "array" + QByteArray::number(a);
        size_t dims[2] = {matRows, matColumns};
        // MAT_F_DONT_COPY_DATA makes the variable point into values, which the next pass refills
        // only after Mat_VarFree.
        matvar_t *variable =
            Mat_VarCreate(name.constData(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values.data(), MAT_F_DONT_COPY_DATA);
        written = variable && Mat_VarWrite(file, variable, compression) == 0;
        Mat_VarFree(variable);
    }
    // Mat_Close's result counts too, so a failure when closing fails the write.
    return Mat_Close(file) == 0 && written;
}

bool writeMat73Plain(const QString &path)
{
    return writeMat73(path, MAT_COMPRESSION_NONE);
}

bool writeMat73Compressed(const QString &path)
{
    return writeMat73(path, MAT_COMPRESSION_ZLIB);
}

bool writeMat73MeasuredCompressed(const QString &path)
{
    return writeMat73(path, MAT_COMPRESSION_ZLIB, true);
}

// A time column and nine signals with eleven significant digits: about 128 MB.
bool writeCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> signal(-1000, 1000);
    QByteArray header = "time";
    for (int c = 1; c < csvColumns; ++c)
        header += ",signal" + QByteArray::number(c);
    bool written = file.write(header + '\n') > 0;
    QByteArray block;
    for (int r = 0; r < csvRows && written; ++r) {
        // The time column is written to ten significant digits: row 1234 gives 1.234.
        block += QByteArray::number(r * 0.001, 'g', 10);
        for (int c = 1; c < csvColumns; ++c)
            block += ',' + QByteArray::number(signal(random), 'g', 11);
        block += '\n';
        // Rows are gathered into blocks that are written once they pass 1 MiB and at the last row.
        // A short write sets written to false and ends the loop.
        if (block.size() > (1 << 20) || r + 1 == csvRows) {
            written = file.write(block) == block.size();
            block.clear();
        }
    }
    return written;
}

struct Case
{
    const char *key;
    const char *what;
    const char *fileName;
    bool (*write)(const QString &path);
    std::function<bool(const QString &path)> readOurs;
    const char *peer;
    const char *peerName;
};

bool readMat(const QString &path)
{
    MatFileReader reader(path);
    const bool ok = reader.read();
    // The caller deletes the tree the reader built. Since readOurs runs inside timeStep, freeing
    // the tree is part of the timed read.
    delete reader.root;
    return ok;
}

bool readCsv(const QString &path)
{
    CsvReader reader(path);
    const bool ok = reader.read();
    delete reader.root;
    return ok;
}

bool benchCase(const Case &bench, const QString &folder, int repeats)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(bench.fileName);
    if (!bench.write(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    // Integer division by 1,000,000 gives decimal megabytes, rounded down.
    std::printf("%s: %lld MB\n", bench.what, static_cast<long long>(QFile(path).size() / 1000000));
    std::vector<Side> sides;
    sides.push_back({"ours", [&](StepSample *sample) {
                         settleSystem(warmBytes);
                         bool ok = true;
                         *sample = timeStep([&] { ok = bench.readOurs(path); });
                         return ok;
                     }, {}});
    sides.push_back({bench.peerName, [&](StepSample *sample) {
                         return peerStep(QStringLiteral("/usr/bin/python3"),
                                         {QString::fromUtf8(peerScript), QLatin1String(bench.peer), path,
                                          QString::number(warmBytes)},
                                         sample);
                     }, {}});
    const bool ran = takeTurns(bench.key, sides, repeats);
    // The input file is removed even when a turn failed.
    QFile::remove(path);
    if (!ran)
        return false;
    for (const Side &side : sides)
        printSide(side);
    compare(QLatin1String(bench.what), sides[0], sides[1], "<= 1.00");
    std::fflush(stdout);
    return true;
}

} // namespace

// Arguments name the cases to run (mat73, mat73z, mat73zn, csv); none runs them all.
int main(int argc, char **argv)
{
    const Case cases[] = {
        {"mat73", "MAT 7.3 read, 4 arrays of 4000 x 4080 doubles", "arrays.mat", writeMat73Plain, readMat, "h5py",
         "h5py, every dataset"},
        {"mat73z", "MAT 7.3 read, the same arrays compressed", "compressed.mat", writeMat73Compressed, readMat, "h5py",
         "h5py, every dataset"},
        {"mat73zn", "MAT 7.3 read, 4 arrays of noisy signals compressed", "measured.mat", writeMat73MeasuredCompressed,
         readMat, "h5py", "h5py, every dataset"},
        {"csv", "CSV read, 1,000,000 rows x 10 columns", "table.csv", writeCsv, readCsv, "pandas", "pandas.read_csv"},
    };
    const BenchRun run(argc, argv, "readbench", defaultRepeats);
    if (!run.isReady())
        return 1;
    std::printf("%d runs per side\n%s\nload average at start: %s\n", run.repeats, qPrintable(describeSystem()),
                qPrintable(loadAverage()));
    for (const Case &bench : cases) {
        // Cases that are not selected are skipped at no cost. A failing case ends the run with 1,
        // and the cases after it do not run.
        if (run.wants(bench.key) && !benchCase(bench, run.folder(), run.repeats))
            return 1;
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    return 0;
}
