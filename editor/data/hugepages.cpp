/*
 * Rounds buffers to 2 MiB boundaries so that the kernel can back them with huge pages.
 */
#include "hugepages.h"

#include <QDebug>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>

#include <sys/mman.h>

namespace {

const std::uintptr_t hugePageSize = std::uintptr_t(2) << 20;

} // namespace

void adviseHugePages(char *bytes, qint64 size)
{
#ifdef MADV_HUGEPAGE
    // Begin rounds up and end rounds down, so only whole pages inside the buffer are advised: 5
    // MiB starting 1 MiB past a boundary gives 2 to 6 MiB.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(bytes) + hugePageSize - 1) & ~(hugePageSize - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(bytes) + std::uintptr_t(size)) & ~(hugePageSize - 1);
    if (end > begin && madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE) != 0)
        qDebug() << "madvise huge pages:" << std::strerror(errno);
#else
    Q_UNUSED(bytes);
    Q_UNUSED(size);
#endif
}

char *allocateHugePages(qint64 size)
{
    // Rounded up to whole pages, as aligned_alloc expects a multiple of the alignment: 3 MiB
    // becomes 4 MiB.
    const std::uintptr_t bytes = (std::uintptr_t(size) + hugePageSize - 1) & ~(hugePageSize - 1);
    auto *buffer = static_cast<char *>(std::aligned_alloc(hugePageSize, bytes));
    if (buffer)
        adviseHugePages(buffer, qint64(bytes));
    return buffer;
}
