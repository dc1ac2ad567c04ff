#pragma once

#include <hdf5.h>

class BackgroundWriteback;

// A file-access property list that makes HDF5 create its file through
// `descriptor`, an open, writable descriptor of an empty file that the caller
// owns and closes.
// The library never learns of a failed write: a library that did could not
// close the file again, and would free it twice, at the close and at exit.
// Instead the first failure's errno goes to `*firstError` and every later
// write is skipped; the caller checks it while and after it writes.
// What is written goes on to the disk through `writeback`, where there is
// one, while the library writes on, and a failure there counts as a failed
// write; the caller still syncs the file, then finishes `writeback` and
// checks it.
// The library's last truncation leaves the end of the new contents in
// `*writtenEnd` and never cuts the file shorter: that is the caller's, once
// the new contents are durable.
// Returns a negative id on failure; the caller closes the list with H5Pclose.
// Call with hdf5Mutex held.
hid_t descriptorFileAccess(int descriptor, BackgroundWriteback *writeback, int *firstError, haddr_t *writtenEnd);
