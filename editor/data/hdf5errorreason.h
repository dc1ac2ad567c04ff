#pragma once

#include <QByteArray>
#include <QString>

// Part of the HDF5 access helpers: the library's own words for why the last
// call on this thread failed, for a user who asks why a file would not open.
// That is the description of the innermost entry of the error stack, where
// the fault was found ("truncated file: eof = ..."); empty when the stack is.
// Call right after the failed call, with hdf5Mutex held: the next call of the
// library starts a new stack.
QString hdf5ErrorReason();

// Why the library does not open the file at `path` read-only, in its own
// words where it gives any; empty when the file opens. For a file that
// another library opened without saying whether HDF5 could. Call with
// hdf5Mutex held.
QString hdf5OpenFailure(const QByteArray &path);
