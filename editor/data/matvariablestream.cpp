/*
 * Writes matio variables into a file given as an open descriptor, and opens matio on
 * /proc/self/fd/N so that the written file is that descriptor's. In place, matio writes into an
 * anonymous memfd stage, and close copies the result over the descriptor from offset 0. append
 * closes the matio handle and adds another file's contents, without its header, at the end; m_end
 * tracks the written length. open must come before write, and once the handle is closed no more
 * variables go through matio.
 */
#include "matvariablestream.h"

#include <QByteArray>
#include <QFile>
#include <QObject>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 copyBlockSize = 1 << 20;

qint64 headerSize(int version)
{
    // Only MAT 5 has the 128-byte header that append leaves out of each run; for other versions
    // the whole run is copied.
    return version == MAT_FT_MAT5 ? 128 : 0;
}

qint64 fileSize(int descriptor)
{
    struct stat status;
    return ::fstat(descriptor, &status) == 0 ? qint64(status.st_size) : -1;
}

// Copies `length` bytes in the kernel where it can, else through a buffer;
// false with errno set.
bool copyRange(int from, qint64 fromOffset, int to, qint64 toOffset, qint64 length)
{
    loff_t in = fromOffset;
    loff_t out = toOffset;
    while (length > 0) {
        // copy_file_range advances in and out itself, and after a partial copy the loop asks for
        // the rest.
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t(length), 0);
        if (copied > 0) {
            length -= copied;
            continue;
        }
        if (copied == 0)
            errno = EIO;
        // EXDEV, ENOSYS, EINVAL and EOPNOTSUPP mean the kernel copy is unavailable here, so the
        // rest goes through the buffer from the current offsets. Any other error, or 0 bytes where
        // data should remain, fails with errno set.
        if (copied == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            return false;
        break;
    }
    // The buffer is sized to what remains, at most 1 MiB, and is empty when the kernel copied
    // everything.
    std::vector<char> block(size_t(std::min(length, copyBlockSize)));
    while (length > 0) {
        const ssize_t got = ::pread(from, block.data(), size_t(std::min(length, copyBlockSize)), in);
        if (got == 0)
            errno = EIO;
        if (got <= 0)
            return false;
        // pwrite may write less than asked, so each block is written until all of it is out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, block.data() + done, size_t(got - done), out);
            if (put == 0)
                errno = EIO;
            if (put <= 0)
                return false;
            done += put;
            out += put;
        }
        in += got;
        length -= got;
    }
    return true;
}

} // namespace

MatVariableStream::MatVariableStream(const QString &path, int descriptor, int version, bool inPlace)
    : m_path(path)
    , m_descriptor(descriptor)
    , m_version(version)
    , m_inPlace(inPlace)
{
}

MatVariableStream::~MatVariableStream()
{
    if (m_file)
        Mat_Close(m_file);
    // Only the stage descriptor is closed here; m_descriptor is left to whoever passed it in.
    if (m_stage >= 0)
        ::close(m_stage);
}

bool MatVariableStream::fail(const QString &step)
{
    // strerror(errno) reflects the call that failed just before fail was invoked.
    errorString = QStringLiteral("%1: %2").arg(step, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

int MatVariableStream::written() const
{
    // Everything matio writes goes to the stage when there is one, and otherwise to the target.
    return m_stage >= 0 ? m_stage : m_descriptor;
}

bool MatVariableStream::open()
{
    if (m_inPlace) {
        // MFD_CLOEXEC keeps the stage descriptor from passing to child processes.
        m_stage = ::memfd_create("mat-in-place", MFD_CLOEXEC);
        if (m_stage < 0)
            return fail(QObject::tr("Cannot create the MAT file %1").arg(m_path));
    }
    // The descriptor's own path: a file put in the path's place meanwhile is not written.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(written());
    // mat_ft turns the int version into matio's enum; with a null header text, matio writes its
    // default header.
    m_file = Mat_CreateVer(path.constData(), nullptr, mat_ft(m_version));
    if (!m_file) {
        errorString = QObject::tr("Cannot create the MAT file %1").arg(m_path);
        return false;
    }
    return true;
}

bool MatVariableStream::write(matvar_t *variable)
{
    // Variables are always written uncompressed.
    if (Mat_VarWrite(m_file, variable, MAT_COMPRESSION_NONE) != 0) {
        errorString = QObject::tr("Cannot write '%1' to the MAT file").arg(QString::fromUtf8(variable->name));
        return false;
    }
    return true;
}

bool MatVariableStream::closeHandle()
{
    // Once the handle is gone, later calls return true and leave m_end as it was, so close or
    // finish may follow append.
    if (!m_file)
        return true;
    const bool closed = Mat_Close(m_file) == 0;
    m_file = nullptr;
    if (!closed) {
        errorString = QObject::tr("Cannot finish writing the MAT file %1").arg(m_path);
        return false;
    }
    // The length is taken after Mat_Close, when matio has written everything out.
    m_end = fileSize(written());
    if (m_end < 0) {
        errorString = QObject::tr("Cannot write the MAT file %1: %2")
                          .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool MatVariableStream::append(int run)
{
    if (!closeHandle())
        return false;
    const qint64 runEnd = fileSize(run);
    // A 1,000-byte MAT 5 run adds 872 bytes, because its 128-byte header is dropped and the
    // written file already has one.
    const qint64 length = runEnd - headerSize(m_version);
    if (runEnd < 0 || !copyRange(run, headerSize(m_version), written(), m_end, length)) {
        errorString = QObject::tr("Cannot write the MAT file %1: %2")
                          .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_end += length;
    return true;
}

bool MatVariableStream::finish()
{
    return closeHandle();
}

int MatVariableStream::contents() const
{
    return written();
}

bool MatVariableStream::close()
{
    if (!closeHandle())
        return false;
    // Without a stage, matio wrote straight into m_descriptor and nothing is left to copy.
    if (m_stage < 0)
        return true;
    // Written over the old contents, which keep their blocks beyond the new end.
    if (!copyRange(m_stage, 0, m_descriptor, 0, m_end))
        return fail(QObject::tr("Cannot write the MAT file %1").arg(m_path));
    return true;
}

qint64 MatVariableStream::length() const
{
    // The byte count that closeHandle measured, grown by each append.
    return m_end;
}
