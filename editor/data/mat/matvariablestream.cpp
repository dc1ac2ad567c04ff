/*
 * Builds one MAT file through a descriptor. open() creates it with matio, write() stores variables
 * uncompressed, and append() closes the matio handle and copies in the bodies of other files of
 * the same version. finish() closes the handle if append() has not. Calls must come in that order:
 * append() leaves no matio handle, so every write() must come before the first append(). length()
 * reports where the copied bytes end.
 */
#include "matvariablestream.h"

#include "savefiles.h"

#include <QByteArray>
#include <QFile>
#include <QObject>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

qint64 headerSize(int version)
{
    // MAT 5 files start with a 128-byte header that an appended run must not repeat; MAT 4 files
    // have none, so a whole run is copied.
    return version == MAT_FT_MAT5 ? 128 : 0;
}

qint64 fileSize(int descriptor)
{
    struct stat status;
    return ::fstat(descriptor, &status) == 0 ? qint64(status.st_size) : -1;
}

} // namespace

MatVariableStream::MatVariableStream(const QString &path, int descriptor, int version)
    : m_path(path)
    , m_descriptor(descriptor)
    , m_version(version)
{
}

// A handle still open here is closed without reporting failure; only finish() or append() report
// it.
MatVariableStream::~MatVariableStream()
{
    if (m_file)
        Mat_Close(m_file);
}

bool MatVariableStream::open()
{
    // The descriptor's own path: a file put in the path's place meanwhile is not written.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(m_descriptor);
    // Going through the descriptor's proc entry means matio writes into the already open file.
    m_file = Mat_CreateVer(path.constData(), nullptr, mat_ft(m_version));
    if (!m_file) {
        errorString = QObject::tr("Cannot create the MAT file %1").arg(m_path);
        return false;
    }
    return true;
}

bool MatVariableStream::write(matvar_t *variable)
{
    // Variables are written uncompressed.
    if (Mat_VarWrite(m_file, variable, MAT_COMPRESSION_NONE) != 0) {
        errorString = QObject::tr("Cannot write '%1' to the MAT file").arg(QString::fromUtf8(variable->name));
        return false;
    }
    return true;
}

bool MatVariableStream::closeHandle()
{
    if (!m_file)
        return true;
    const bool closed = Mat_Close(m_file) == 0;
    m_file = nullptr;
    if (!closed) {
        errorString = QObject::tr("Cannot finish writing the MAT file %1").arg(m_path);
        return false;
    }
    // The file's size after matio closes it is where appended runs go.
    m_end = fileSize(m_descriptor);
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
    // A MAT 5 run file of 1128 bytes gives 1000 bytes, copied to start at m_end, which then grows
    // by 1000.
    const qint64 length = runEnd - headerSize(m_version);
    if (runEnd < 0 || !copyRange(run, headerSize(m_version), m_descriptor, m_end, length)) {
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

qint64 MatVariableStream::length() const
{
    return m_end;
}
