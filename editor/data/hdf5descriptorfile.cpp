#include "hdf5descriptorfile.h"

#include "backgroundwriteback.h"

#include <H5FDpublic.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

struct DriverInfo
{
    int descriptor;
    BackgroundWriteback *writeback;
    int *firstError;
    haddr_t *writtenEnd;
};

// HDF5 reaches the driver's own fields through the H5FD_t at its start.
struct DescriptorFile
{
    H5FD_t base;
    int descriptor;
    int *firstError;
    haddr_t *writtenEnd;
    haddr_t allocatedEnd;
    haddr_t fileEnd;
    // Where the bytes that a created file left of an earlier one end: they
    // read as nothing, and go at the last truncation.
    haddr_t leftEnd;
    // Null where no disk is to be started on the file.
    BackgroundWriteback *writeback;
    // What was written since the disk was last started on the file, and the
    // span it lies in.
    size_t unstartedBytes;
    haddr_t unstartedFrom;
    haddr_t unstartedTo;
};

DescriptorFile *fileOf(H5FD_t *file)
{
    return reinterpret_cast<DescriptorFile *>(file);
}

const DescriptorFile *fileOf(const H5FD_t *file)
{
    return reinterpret_cast<const DescriptorFile *>(file);
}

// The save ends by writing the file to disk. Starting the disk on every
// piece of this size as it is written lets it work while the rest is written;
// smaller pieces are left to the final sync.
constexpr size_t writebackPiece = size_t(32) << 20;

const haddr_t maxAddress = haddr_t(std::numeric_limits<off_t>::max());

void remember(DescriptorFile *file, int error)
{
    if (*file->firstError == 0)
        *file->firstError = error;
}

// Whether a write has failed, the disk's included.
bool failed(DescriptorFile *file)
{
    if (*file->firstError == 0 && file->writeback) {
        if (const int error = file->writeback->error())
            remember(file, error);
    }
    return *file->firstError != 0;
}

H5FD_t *openFile(const char *, unsigned flags, hid_t access, haddr_t)
{
    const auto *info = static_cast<const DriverInfo *>(H5Pget_driver_info(access));
    if (!info)
        return nullptr;
    struct stat status;
    if (::fstat(info->descriptor, &status) != 0) {
        *info->firstError = errno;
        return nullptr;
    }
    auto *file = new DescriptorFile{};
    file->descriptor = info->descriptor;
    file->firstError = info->firstError;
    file->writtenEnd = info->writtenEnd;
    // A file written in place keeps its blocks until the new contents are
    // written, so that its old contents always fit back.
    const bool created = flags & H5F_ACC_TRUNC;
    file->fileEnd = created ? 0 : haddr_t(status.st_size);
    file->leftEnd = created ? haddr_t(status.st_size) : 0;
    file->writeback = info->writeback;
    return &file->base;
}

herr_t closeFile(H5FD_t *file)
{
    delete fileOf(file);
    return 0;
}

int compareFiles(const H5FD_t *a, const H5FD_t *b)
{
    return fileOf(a)->descriptor - fileOf(b)->descriptor;
}

herr_t queryFeatures(const H5FD_t *, unsigned long *flags)
{
    // Those of the library's own POSIX driver, so the file is laid out alike.
    *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE
        | H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_POSIX_COMPAT_HANDLE | H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
    return 0;
}

haddr_t allocatedEnd(const H5FD_t *file, H5FD_mem_t)
{
    return fileOf(file)->allocatedEnd;
}

herr_t setAllocatedEnd(H5FD_t *file, H5FD_mem_t, haddr_t end)
{
    fileOf(file)->allocatedEnd = end;
    return 0;
}

haddr_t fileEnd(const H5FD_t *file, H5FD_mem_t)
{
    return fileOf(file)->fileEnd;
}

herr_t handleOf(H5FD_t *file, hid_t, void **handle)
{
    *handle = &fileOf(file)->descriptor;
    return 0;
}

// What cannot be read reads as zeros; a failed read is remembered like a
// failed write, so the save fails all the same.
herr_t readFile(H5FD_t *base, H5FD_mem_t, hid_t, haddr_t address, size_t size, void *buffer)
{
    DescriptorFile *file = fileOf(base);
    auto *bytes = static_cast<char *>(buffer);
    const size_t ownBytes = address >= file->fileEnd ? 0 : size_t(std::min<haddr_t>(size, file->fileEnd - address));
    std::memset(bytes + ownBytes, 0, size - ownBytes);
    size = ownBytes;
    while (size > 0) {
        const ssize_t got = ::pread(file->descriptor, bytes, size, off_t(address));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                remember(file, errno);
            std::memset(bytes, 0, size);
            break;
        }
        bytes += got;
        address += haddr_t(got);
        size -= size_t(got);
    }
    return 0;
}

bool writeFully(DescriptorFile *file, haddr_t address, size_t size, const char *bytes)
{
    while (size > 0) {
        const ssize_t put = ::pwrite(file->descriptor, bytes, size, off_t(address));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            remember(file, put < 0 ? errno : EIO);
            return false;
        }
        bytes += put;
        address += haddr_t(put);
        size -= size_t(put);
        file->fileEnd = std::max(file->fileEnd, address);
    }
    return true;
}

void noteWritten(DescriptorFile *file, haddr_t address, size_t size)
{
    if (!file->writeback)
        return;
    const haddr_t end = address + haddr_t(size);
    file->unstartedFrom = file->unstartedBytes == 0 ? address : std::min(file->unstartedFrom, address);
    file->unstartedTo = file->unstartedBytes == 0 ? end : std::max(file->unstartedTo, end);
    file->unstartedBytes += size;
    if (file->unstartedBytes < writebackPiece)
        return;
    file->writeback->start(off_t(file->unstartedFrom), off_t(file->unstartedTo - file->unstartedFrom));
    file->unstartedBytes = 0;
}

// Written in pieces, each handed on to the disk as soon as it is written.
herr_t writeFile(H5FD_t *base, H5FD_mem_t, hid_t, haddr_t address, size_t size, const void *buffer)
{
    DescriptorFile *file = fileOf(base);
    if (failed(file))
        return 0;
    const auto *bytes = static_cast<const char *>(buffer);
    while (size > 0) {
        const size_t piece = std::min(size, writebackPiece - file->unstartedBytes);
        if (!writeFully(file, address, piece, bytes))
            return 0;
        noteWritten(file, address, piece);
        bytes += piece;
        address += haddr_t(piece);
        size -= piece;
    }
    return 0;
}

herr_t truncateFile(H5FD_t *base, hid_t, hbool_t)
{
    DescriptorFile *file = fileOf(base);
    *file->writtenEnd = file->allocatedEnd;
    // A shorter end is the caller's to cut, once the new contents are durable:
    // until then the blocks beyond it stay the file's.
    if (failed(file) || file->allocatedEnd <= std::max(file->fileEnd, file->leftEnd))
        return 0;
    if (::ftruncate(file->descriptor, off_t(file->allocatedEnd)) != 0) {
        remember(file, errno);
        return 0;
    }
    file->fileEnd = file->allocatedEnd;
    return 0;
}

H5FD_class_t makeDriverClass()
{
    H5FD_class_t driver;
    std::memset(&driver, 0, sizeof driver);
    driver.name = "vrx_descriptor";
    driver.maxaddr = maxAddress;
    driver.fc_degree = H5F_CLOSE_WEAK;
    driver.fapl_size = sizeof(DriverInfo);
    driver.open = openFile;
    driver.close = closeFile;
    driver.cmp = compareFiles;
    driver.query = queryFeatures;
    driver.get_eoa = allocatedEnd;
    driver.set_eoa = setAllocatedEnd;
    driver.get_eof = fileEnd;
    driver.get_handle = handleOf;
    driver.read = readFile;
    driver.write = writeFile;
    driver.truncate = truncateFile;
    const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
    std::copy(std::begin(map), std::end(map), std::begin(driver.fl_map));
    return driver;
}

hid_t registeredDriver()
{
    static const H5FD_class_t driverClass = makeDriverClass();
    static hid_t driver = H5I_INVALID_HID;
    // The library forgets its drivers when it is shut down and started again.
    if (driver < 0 || H5Iis_valid(driver) <= 0)
        driver = H5FDregister(&driverClass);
    return driver;
}

} // namespace

hid_t descriptorFileAccess(int descriptor, BackgroundWriteback *writeback, int *firstError, haddr_t *writtenEnd)
{
    const hid_t driver = registeredDriver();
    if (driver < 0)
        return H5I_INVALID_HID;
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    if (access < 0)
        return H5I_INVALID_HID;
    const DriverInfo info = {descriptor, writeback, firstError, writtenEnd};
    if (H5Pset_driver(access, driver, &info) < 0) {
        H5Pclose(access);
        return H5I_INVALID_HID;
    }
    return access;
}
