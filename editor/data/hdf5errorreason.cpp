/*
 * Reads the library's explanation of a failure from its per-thread error stack, and probes a path
 * read-only to get that explanation for a file.
 */
#include "hdf5errorreason.h"

#include "hdf5lock.h"

#include <QObject>

#include <hdf5.h>

namespace {

// Keeps the first entry the walk meets: walked upwards, the innermost.
herr_t keepInnermost(unsigned position, const H5E_error2_t *entry, void *data)
{
    auto *reason = static_cast<QString *>(data);
    if (position != 0)
        return 0;
    if (entry->desc && *entry->desc) {
        *reason = QString::fromLocal8Bit(entry->desc).trimmed();
        return 0;
    }
    // With no description, the text registered for the minor error number stands in.
    char minor[256] = {};
    if (H5Eget_msg(entry->min_num, nullptr, minor, sizeof minor) > 0)
        *reason = QString::fromLocal8Bit(minor).trimmed();
    return 0;
}

} // namespace

QString hdf5ErrorReason()
{
    QString reason;
    // A walk that fails gives an empty reason, as if the stack were empty.
    if (H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, keepInnermost, &reason) < 0)
        return QString();
    return reason;
}

QString hdf5OpenFailure(const QByteArray &path)
{
    // Keeps the probe's failure from printing, and clears its stack only when the function
    // returns, after the reason is read.
    const Hdf5ErrorsSilenced silenced;
    const hid_t file = H5Fopen(path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file >= 0) {
        H5Fclose(file);
        return QString();
    }
    const QString reason = hdf5ErrorReason();
    return reason.isEmpty() ? QObject::tr("the HDF5 library cannot open it") : reason;
}
