#include "resultfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// MAT 4 type codes, little-endian: doubles, 32-bit integers, text stored as bytes.
constexpr std::int32_t matDouble = 0;
constexpr std::int32_t matInt32 = 20;
constexpr std::int32_t matText = 51;

bool writeHeader(std::FILE *file, const char *name, std::int32_t type, std::size_t rows, std::size_t columns)
{
    const std::int32_t header[5] = {type, std::int32_t(rows), std::int32_t(columns), 0,
                                    std::int32_t(std::strlen(name) + 1)};
    return std::fwrite(header, sizeof header, 1, file) == 1
        && std::fwrite(name, std::strlen(name) + 1, 1, file) == 1;
}

// One string per column, or per row, padded with blanks to the longest.
bool writeText(std::FILE *file, const char *name, const std::vector<std::string> &texts, bool byColumns)
{
    std::size_t length = 1;
    for (const std::string &text : texts)
        length = std::max(length, text.size());
    const std::size_t count = texts.size();
    std::vector<char> bytes(length * count, ' ');
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < texts[i].size(); ++c)
            bytes[byColumns ? i * length + c : c * count + i] = texts[i][c];
    return writeHeader(file, name, matText, byColumns ? length : count, byColumns ? count : length)
        && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

template <class Value>
bool writeMatrix(std::FILE *file, const char *name, std::int32_t type, std::size_t rows,
                 const std::vector<Value> &columnMajor)
{
    const std::size_t columns = rows ? columnMajor.size() / rows : 0;
    return writeHeader(file, name, type, rows, columns)
        && std::fwrite(columnMajor.data(), sizeof(Value), columnMajor.size(), file) == columnMajor.size();
}

bool writeAll(std::FILE *file, const ResultFile &results)
{
    const std::size_t count = results.variables.size();
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    // Per variable: its matrix (0 the time, 2 the trajectories), its row
    // there, interpolation and extrapolation.
    std::vector<std::int32_t> dataInfo;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(results.variables[i].name);
        descriptions.push_back(results.variables[i].description);
        dataInfo.insert(dataInfo.end(), {i == 0 ? 0 : 2, std::int32_t(i + 1), 0, -1});
    }
    const std::size_t points = count ? results.points.size() / count : 0;
    // The constants matrix holds only the time span, which no variable refers to.
    const std::vector<double> span = {points ? results.points.front() : 0.0,
                                      points ? results.points[(points - 1) * count] : 0.0};
    return writeText(file, "Aclass", {"Atrajectory", "1.1", "", "binTrans"}, false)
        && writeText(file, "name", names, true) && writeText(file, "description", descriptions, true)
        && writeMatrix(file, "dataInfo", matInt32, 4, dataInfo) && writeMatrix(file, "data_1", matDouble, 1, span)
        && writeMatrix(file, "data_2", matDouble, count, results.points);
}

} // namespace

bool writeResultFile(const char *path, const ResultFile &results)
{
    // Written beside the result and renamed over it only when whole: a run that fails leaves the old result, or
    // none, never a cut one.
    const std::string partial = std::string(path) + ".partial-" + std::to_string(getpid());
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    std::FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        const int savedErrno = errno;
        ::close(fd);
        ::unlink(partial.c_str());
        errno = savedErrno;
        return false;
    }
    bool written = writeAll(file, results) && std::fflush(file) == 0;
    int savedErrno = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (written && ::rename(partial.c_str(), path) != 0) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        ::unlink(partial.c_str());
        errno = savedErrno;
    }
    return written;
}
